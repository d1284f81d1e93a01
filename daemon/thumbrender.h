// ThumbRender: the part of the per-file pipeline that turns one printed file
// into PNG bytes, run off the main thread. A file whose suffix a conversion
// claims goes through ThumbPlugin, whose output is read back as an image
// and written as PNG unscaled; any other file that was printed goes through
// ThumbUtil into the native box. The outcome carries everything the main
// thread needs to write its lines and store the attribute, so nothing here
// logs, prints or touches an agent.
//
// ThumbRenderPool runs renders on a bounded pool of its own (the machine's
// ideal thread count) and hands each result to its receiver on the
// receiver's thread, in the order the renders end.

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>

#include "daemon/thumbconversion.h"

namespace ThumbRender
{

struct Request
{
    QString localPath;
    bool printed = false;
    int nativeWidth = 0;
    int nativeHeight = 0;
    ThumbConversionList conversions;
};

struct Result
{
    enum Outcome
    {
        Rendered,
        // The converter ran, but its output is no image the readers load.
        ConverterOutputUnreadable,
        // The converter's output loaded but could not be written as PNG.
        PngEncodingFailed,
        // Neither a conversion nor the built-in readers made a preview.
        NotRendered
    };

    Outcome outcome = NotRendered;
    // A conversion matched and its program ran; converterOutput is the file
    // it was told to write.
    bool converted = false;
    QString converterOutput;
    // The converter's output could not be removed after use.
    bool converterOutputKept = false;
    QByteArray png;
};

// Renders one file (blocking; any thread).
Result render(const Request &request);

} // namespace ThumbRender

class ThumbRenderPool : public QObject
{
    Q_OBJECT

public:
    using Receiver = std::function<void(const ThumbRender::Result &)>;

    explicit ThumbRenderPool(QObject *parent = nullptr);
    // Waits for the renders still running; their results are dropped.
    ~ThumbRenderPool() override;

    // Starts the render; receiver runs later on the thread of context, and
    // not at all when context is gone by then.
    void start(const ThumbRender::Request &request, QObject *context, Receiver receiver);

    // Renders started and not ended (queued ones included).
    int activeCount() const { return running.load(); }
    int maxThreadCount() const { return pool.maxThreadCount(); }
    // Waits up to timeoutMs for every render to end; false when some still
    // run. Results are delivered later by the event loop, not here.
    bool waitForDone(int timeoutMs);

signals:
    // A render ended (its result is on its way to its receiver).
    void renderEnded();

private:
    std::atomic<int> running{0};
    QThreadPool pool;
};

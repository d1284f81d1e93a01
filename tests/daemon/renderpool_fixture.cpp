// The render pool helpers of the daemon tests (see renderpool_fixture.h).

#include "renderpool_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QThread>

#include <optional>

namespace DaemonTest
{

// Turns the pool's callback answers into plain blocking calls by polling the Qt event loop, and
// holds a scoped change of the environment.
bool processEventsUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition())
    {
        // Checked only after the condition has failed, so a condition that already holds gives
        // true even with a limit of 0.
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

ThumbRender::Request previewRequest(const QString &input)
{
    ThumbRender::Request request;
    request.localPath = input;
    request.printed = true;
    request.nativeWidth = request.nativeHeight = 160;
    return request;
}

ThumbRender::Result renderPreview(ThumbRenderPool &pool, const QString &input, int timeoutMs)
{
    QObject receiver;
    std::optional<ThumbRender::Result> result;
    pool.start(previewRequest(input), &receiver, [&](const ThumbRender::Result &r) { result = r; });
    // The return value can be ignored: after a timeout the optional is still empty and becomes a
    // default Result below.
    processEventsUntil([&]() { return result.has_value(); }, timeoutMs);
    return result.value_or(ThumbRender::Result());
}

NoSanitizerQuarantine::NoSanitizerQuarantine() : options(qgetenv("ASAN_OPTIONS"))
{
    // Appended last so it overrides an earlier quarantine setting: "a=1" becomes
    // "a=1:quarantine_size_mb=0".
    qputenv("ASAN_OPTIONS", options + (options.isEmpty() ? "" : ":") + "quarantine_size_mb=0");
}

NoSanitizerQuarantine::~NoSanitizerQuarantine()
{
    qputenv("ASAN_OPTIONS", options);
}

} // namespace DaemonTest

// ThumbRender: the part of the per-file pipeline that turns one printed file
// into PNG bytes. A file whose suffix a conversion claims goes through
// ThumbPlugin, whose output is read back as an image and written as PNG
// unscaled; any other file that was printed goes through ThumbUtil into the
// native box. The outcome carries everything the main thread needs to write
// its lines and store the attribute, so nothing here logs, prints or touches
// an agent; the log lines of a converter's run travel in the result.
//
// In the daemon a render runs in a worker process (RenderWorker), never in
// the daemon's own: ThumbRenderPool (thumbrenderpool.h) hands requests to
// the workers and their results back to the main thread.

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

#include "daemon/thumbconversion.h"

namespace ThumbRender
{

struct Request
{
    QString localPath;
    // The file as the log names it (its revision); the readers' messages
    // about it carry this, or localPath when it is empty.
    QString name;
    bool printed = false;
    int nativeWidth = 0;
    int nativeHeight = 0;
    ThumbConversionList conversions;
    // What a conversion's cell may hold (0: the converter's default).
    qint64 converterDiskBytes = 0;
};

struct LogLine
{
    int level = 0;
    QString text;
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
    // Why no preview was made, when more is known than the outcome says
    // ("not an image", "the render was stopped after 30 s"); the report line
    // shows it in parentheses.
    QString reason;
    // No render worker could be started for it (a failure of this machine,
    // not of the file): the file is to be tried again later.
    bool workerUnavailable = false;
    // The converter's log lines (category "Thumb.ThumbPlugin"), for the
    // daemon's log.
    QList<LogLine> log;
};

// A conversion run elsewhere (a confined worker's converter host).
struct ConverterRun
{
    bool converted = false;
    QString failureReason;
    QList<LogLine> log;
    // After a success: the output, open for reading, which the render
    // closes; and its name.
    int outputFd = -1;
    QString outputName;
};

// What a render asks of the process it runs in before it needs memory. In a
// worker these ask the daemon for a share of its memory budget and hold the
// decoders to it; unset, everything is granted.
struct Host
{
    // bytes for the next decode (replacing any earlier share); false when
    // the share can never be had.
    std::function<bool(qint64 bytes)> reserve;
    // A share for a converter program's run.
    std::function<bool()> reserveForConverter;
    // The converter's address-space limit (0: none), the limit of the
    // resident sizes of it and all it starts together (0: none), and how
    // long it may run before it is killed.
    qint64 converterAddressSpaceBytes = 0;
    qint64 converterTreeResidentBytes = 0;
    int converterWaitMs = 30000;
    // The process is a subreaper that ends what a converter's killed guard
    // hands it (ThumbPlugin::setEndsAdoptedProcesses).
    bool endsAdoptedProcesses = false;
    // When set, a conversion runs through it (the file's name and its open
    // descriptor) instead of in this process.
    std::function<ConverterRun(const QString &name, int fd)> convert;
};

// Renders one file (blocking; any thread).
Result render(const Request &request, const Host &host = Host());

} // namespace ThumbRender

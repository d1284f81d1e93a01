// ConverterHost (see converterhost.h). The request is the name alone; the
// input's descriptor travels before it. The reply is a frame (converted,
// reason, log lines, the output's name) after the output's descriptor.

#include "daemon/render/converterhost.h"

#include <QDataStream>
#include <QFile>

#include "daemon/render/renderprotocol.h"
#include "daemon/render/thumbplugin.h"
#include "support/platform/descriptorpass.h"
#include "support/platform/fileio.h"
#include "support/platform/memorylimit.h"
#include "support/platform/process.h"
#include "support/platform/processtree.h"
#include "support/platform/signals.h"

namespace
{

// A name and a reply with two bounded output heads are far below this.
constexpr qint64 mostFrameBytes = 4 * 1024 * 1024;

// The field order must match decodeRun. outputFd is left out, since a descriptor's number means
// nothing in another process; serve sends it over the socket separately.
QByteArray encodeRun(const ConverterHost::Run &run)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream << run.converted << run.failureReason << run.outputName << qint32(run.log.size());
    for (const ThumbRender::LogLine &line : run.log)
        stream << qint32(line.level) << line.text;
    return payload;
}

// May leave run half filled when it returns false, so the caller has to discard it.
bool decodeRun(const QByteArray &payload, ConverterHost::Run *run)
{
    QDataStream stream(payload);
    qint32 count = 0;
    stream >> run->converted >> run->failureReason >> run->outputName >> count;
    // The count is checked before the loop, so a damaged frame cannot make it run for billions of
    // lines. A reply with more than 10000 log lines is refused whole.
    if (stream.status() != QDataStream::Ok || count < 0 || count > 10000) return false;
    for (qint32 i = 0; i < count; ++i)
    {
        qint32 level = 0;
        QString text;
        stream >> level >> text;
        run->log << ThumbRender::LogLine{int(level), text};
    }
    return stream.status() == QDataStream::Ok;
}

// The child's whole life: one request at a time, each answered before the next is read. It leaves
// only by ending the process, normally when the parent closes its end of the socket and the
// receive fails.
[[noreturn]] void serve(int socket, const ThumbConversionList &conversions,
                        const ThumbRender::Host &limits, qint64 diskBytes,
                        const QString &cellParent)
{
    Platform::EndWithParent();
    Platform::SetAddressSpaceLimit(-1);
    const bool adopts = Platform::BecomeChildSubreaper() == 0;
    for (;;)
    {
        int input = -1;
        if (Platform::ReceiveDescriptor(socket, &input) != 0) Platform::EndProcess(0);
        RenderProtocol::Frame frame;
        if (!RenderProtocol::readFrame(socket, mostFrameBytes, &frame)) Platform::EndProcess(0);
        QString name;
        QDataStream stream(frame.payload);
        stream >> name;
        // Declared outside the block because the plugin's log sink writes into it, and because it
        // outlives the plugin: the reply is sent once the plugin has been destroyed.
        ConverterHost::Run run;
        {
            ThumbPlugin plugin(conversions, false);
            plugin.setLogSink(
                [&run](int level, const QString &text) {
                    run.log << ThumbRender::LogLine{level, text};
                });
            plugin.setAddressSpaceLimit(limits.converterAddressSpaceBytes);
            plugin.setTreeResidentLimit(limits.converterTreeResidentBytes);
            plugin.setEndsAdoptedProcesses(adopts);
            plugin.setWaitLimits(limits.converterWaitMs, limits.converterWaitMs);
            plugin.setDiskLimit(diskBytes);
            plugin.setCellParent(cellParent);
            // Without a descriptor the input is an empty file: it never
            // names one by its path.
            run.converted = input >= 0 && plugin.convert(name, input);
            if (input < 0)
                run.failureReason = QStringLiteral("the input could not be read");
            else if (!run.converted)
                run.failureReason = plugin.failureReason();
            if (run.converted)
            {
                run.outputName = plugin.outputFile();
                int output = -1;
                const Platform::RegularFileOpen opened = Platform::OpenRegularFile(
                    QFile::encodeName(plugin.outputFile()).constData(), &output);
                // Opened while the plugin still exists; the descriptor then stays valid whatever
                // becomes of the name. Any other failure leaves converted true with no descriptor,
                // which convert() on the parent's side reports as an output that could not be
                // opened.
                if (opened == Platform::RegularFileOpen::Opened) run.outputFd = output;
                // A FIFO, a link or a folder at the output is no output: it
                // is never read (a FIFO would hold the read for ever).
                if (opened == Platform::RegularFileOpen::SymbolicLink ||
                    opened == Platform::RegularFileOpen::NotRegular)
                {
                    run.converted = false;
                    run.failureReason =
                        QStringLiteral("the converter's output is not a regular file");
                }
            }
        }
        if (input >= 0) Platform::CloseDescriptor(input);
        // The descriptor message goes first and goes even when there is none (-1), because the
        // parent always waits for it before the frame.
        const bool sent =
            Platform::SendDescriptor(socket, run.outputFd) == 0 &&
            RenderProtocol::writeFrame(socket, RenderProtocol::Kind::Result, encodeRun(run));
        if (run.outputFd >= 0) Platform::CloseDescriptor(run.outputFd);
        if (!sent) Platform::EndProcess(0);
    }
}

} // namespace

ConverterHost::~ConverterHost()
{
    // The socket has to close before the wait: the child sits in a receive on it, and waiting
    // first would block for ever.
    if (socket >= 0) Platform::CloseDescriptor(socket);
    if (pid > 0)
    {
        int exitCode = 0;
        Platform::WaitProcess(pid, &exitCode);
    }
}

bool ConverterHost::start(const ThumbConversionList &conversions, const ThumbRender::Host &limits,
                          qint64 diskBytes, const QString &cellParent)
{
    int ends[2] = {-1, -1};
    if (Platform::MakeSocketPair(ends) != 0) return false;
    const int child = Platform::ForkProcess();
    if (child == 0)
    {
        // If the child kept its copy of the parent's end, it would never see the socket close.
        Platform::CloseDescriptor(ends[0]);
        // Never returns, so the code below runs in the parent alone.
        serve(ends[1], conversions, limits, diskBytes, cellParent);
    }
    // Dropped in the parent so that a child's death shows as a closed socket instead of a read
    // that hangs.
    Platform::CloseDescriptor(ends[1]);
    if (child < 0)
    {
        Platform::CloseDescriptor(ends[0]);
        return false;
    }
    socket = ends[0];
    pid = child;
    return true;
}

// Sends in the order serve reads: the descriptor, then the name. A returned outputFd is the
// caller's to close.
ConverterHost::Run ConverterHost::convert(const QString &name, int inputFd)
{
    Run run;
    QByteArray payload;
    {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream << name;
    }
    int output = -1;
    RenderProtocol::Frame frame;
    // The chain stops at the first step that fails. A descriptor may have arrived before the frame
    // went wrong, hence the close below, and the fresh Run clears what decodeRun had filled in.
    if (socket < 0 || Platform::SendDescriptor(socket, inputFd) != 0 ||
        !RenderProtocol::writeFrame(socket, RenderProtocol::Kind::Render, payload) ||
        Platform::ReceiveDescriptor(socket, &output) != 0 ||
        !RenderProtocol::readFrame(socket, mostFrameBytes, &frame) ||
        !decodeRun(frame.payload, &run))
    {
        if (output >= 0) Platform::CloseDescriptor(output);
        run = Run();
        run.failureReason = QStringLiteral("the converter host ended");
        return run;
    }
    run.outputFd = output;
    if (run.converted && output < 0)
    {
        run.converted = false;
        run.failureReason = QStringLiteral("the converter's output could not be opened");
    }
    return run;
}

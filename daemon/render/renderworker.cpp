// RenderWorker (see renderworker.h). The worker is plain blocking code: it
// has one file at a time and nothing else to do while it decodes. Its
// memory is held from two sides: QImageReader's allocation limit refuses
// an image larger than the grant before any pixel buffer exists, and the
// address-space limit (the mapped size now plus the grant and some slack)
// stops a decoder that allocates outside the image, such as a codec's own
// buffers. A C++ allocation that fails under the limit ends the worker with
// outOfMemoryExitCode, which the daemon reports as such. The worker is a
// child subreaper with no children but its converter's guard, so whatever
// a killed guard leaves comes back to it and is ended with the file.

#include "daemon/render/renderworker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QThreadPool>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "daemon/render/converterhost.h"
#include "daemon/render/rendercell.h"
#include "daemon/render/renderlimits.h"
#include "daemon/render/renderprotocol.h"
#include "daemon/render/thumbrender.h"
#include "daemon/render/workersandbox.h"
#include "daemon/testsettings.h"
#include "daemon/thumbutil.h"
#include "support/platform/fileio.h"
#include "support/platform/ids.h"
#include "support/platform/memorylimit.h"
#include "support/platform/process.h"
#include "support/platform/processtree.h"
#include "support/platform/signals.h"
#include "support/platform/syscallfilter.h"

namespace RenderWorker
{

namespace
{

const char hiddenArgument[] = "--zv-render-worker";
const char markerName[] = "DUVADAD_RENDER_WORKER";
// The daemon's store folder, in which a worker makes its own.
const char storeVariable[] = "DUVADAD_RENDER_STORE";
// A request is a path and the conversions: far below this.
constexpr qint64 mostRequestBytes = 4 * RenderLimits::mebibyte;
constexpr qint64 keptHeapBytes = 2 * RenderLimits::mebibyte;

void outOfMemory()
{
    Platform::EndProcess(outOfMemoryExitCode);
}

// An allocation failure thrown rather than handed to the new-handler (Qt
// throws its own std::bad_alloc) ends the worker through terminate: it is
// out of memory all the same, not a crash of the reader.
void terminated()
{
    try
    {
        if (const std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
    }
    catch (const std::bad_alloc &)
    {
        outOfMemory();
    }
    catch (...)
    {
    }
    std::abort();
}

class Worker
{
public:
    Worker(int input, int output, bool confines) : confines(confines), input(input), output(output)
    {
    }

    int serve()
    {
        // The cell the daemon puts each file into, the one folder of the
        // store this worker will read, told with Ready.
        // Its folder is made inside the daemon's store folder, which the
        // daemon names: everything of a worker goes with the daemon's run.
        folder =
            std::make_unique<RenderCell>(qEnvironmentVariable(storeVariable),
                                         QStringLiteral("worker-%1-").arg(Platform::ProcessId()));
        inputCell = folder->isValid() ? folder->path() + QStringLiteral("/input") : QString();
        if (inputCell.isEmpty() ||
            Platform::MakeNewPrivateDirectory(QFile::encodeName(inputCell).constData()) != 0)
            return cellFailedExitCode;
        // The pool removes it once the worker has ended, however it ends.
        folder->keep();
        if (!RenderProtocol::writeFrame(output, RenderProtocol::Kind::Ready,
                                        QFile::encodeName(inputCell)))
            return 0;
        for (;;)
        {
            RenderProtocol::Frame frame;
            if (!RenderProtocol::readFrame(input, mostRequestBytes, &frame)) return endServing(0);
            ThumbRender::Request request;
            if (frame.kind != RenderProtocol::Kind::Render ||
                !RenderProtocol::decodeRequest(frame.payload, &request))
                return endServing(badRequestExitCode);
            if (!confined && confines) confine(request);
            if (testReaders) makeTestCall(request.localPath);
            holdTo(limits.headerShareBytes);
            largestGrant = 0;
            ThumbRender::Result result = ThumbRender::render(request, host());

            if (!confinementNote.isEmpty())
            {
                result.log.prepend(ThumbRender::LogLine{0, confinementNote});
                confinementNote.clear();
            }
            // The decode's buffers are freed; what the allocator keeps of
            // them goes back before the daemon looks at this worker's size.
            if (largestGrant > limits.replaceAboveBytes) Platform::GiveBackFreedHeap();
            if (result.png.size() > limits.maxPngBytes)
            {
                result.png.clear();
                result.outcome = ThumbRender::Result::NotRendered;
                result.reason = QStringLiteral("the preview is larger than %1 MiB")
                                    .arg(limits.maxPngBytes / RenderLimits::mebibyte);
            }
            if (!RenderProtocol::writeFrame(output, RenderProtocol::Kind::Result,
                                            RenderProtocol::encodeResult(result)))
                return endServing(0);
        }
    }

private:
    // Before the first file: the converter host is forked with the
    // conversions the daemon sends (they are the same for every file), and
    // the worker confines itself for the rest of its life. The framework's
    // image plugins, like the readers' modules, are loaded when a file
    // needs one, read-only from where the sandbox lets the worker read and
    // map them: a PNG's worker maps none of them.
    void confine(const ThumbRender::Request &first)
    {
        if (!first.conversions.isEmpty())
            converterHostStarted = converters.start(first.conversions, host(),
                                                    first.converterDiskBytes, folder->path());
        QString why;
        if (!WorkerSandbox::confine(inputCell, output, &why, &confinementNote))
            Platform::EndProcess(confineFailedExitCode);
        confined = true;
    }

    // The test-only reader: a file named "*.zvNAME" makes the worker call
    // NAME, which its filter forbids.
    static void makeTestCall(const QString &path)
    {
        const qsizetype dot = path.lastIndexOf(QLatin1String(".zv"));
        if (dot < 0 || path.indexOf(QLatin1Char('/'), dot) >= 0) return;
        Platform::MakeCallForTest(path.mid(dot + 3).toLatin1().constData(),
                                  QFile::encodeName(QFileInfo(path).path()).constData());
    }

    // A confined worker ends without exit handlers, which could want what
    // its filter forbids (a sanitizer's leak check traces the process).
    int endServing(int code)
    {
        if (confined) Platform::EndProcess(code);
        return code;
    }

    ThumbRender::Host host()
    {
        ThumbRender::Host host;
        host.reserve = [this](qint64 bytes) { return ask(bytes, false); };
        host.reserveForConverter = [this]() { return ask(limits.converterShareBytes, true); };
        // A converter is held to its share like a decoder, with the same
        // slack for its code and stacks.
        host.converterAddressSpaceBytes = limits.converterShareBytes + limits.addressSlackBytes;
        // Each of its processes has that address space; together they are
        // held to the share itself, all their memory being resident use.
        host.converterTreeResidentBytes = limits.converterShareBytes;
        host.endsAdoptedProcesses = adoptsOrphans;
        // The daemon ends the worker at the file's limit, and the
        // converter's guard sees it go; this is only a backstop.
        host.converterWaitMs = limits.fileTimeMs + 10000;
        if (confined)
        {
            // Converters run in the converter host, which the worker hands
            // each input as its open descriptor.
            host.convert = [this](const QString &name, int fd)
            {
                if (!converterHostStarted)
                {
                    ThumbRender::ConverterRun failed;
                    failed.failureReason = QStringLiteral("the converter host could not be "
                                                          "started");
                    return failed;
                }
                const ConverterHost::Run run = converters.convert(name, fd);
                ThumbRender::ConverterRun converted;
                converted.converted = run.converted;
                converted.failureReason = run.failureReason;
                converted.log = run.log;
                converted.outputFd = run.outputFd;
                converted.outputName = run.outputName;
                return converted;
            };
        }
        return host;
    }

    // Asks the daemon for bytes and waits for its answer; a refusal leaves
    // the worker at its header share.
    bool ask(qint64 bytes, bool forConverter)
    {
        if (!RenderProtocol::writeFrame(output, RenderProtocol::Kind::Need,
                                        RenderProtocol::encodeNeed(bytes, forConverter)))
            Platform::EndProcess(0);
        RenderProtocol::Frame answer;
        if (!RenderProtocol::readFrame(input, mostRequestBytes, &answer)) Platform::EndProcess(0);
        qint64 granted = 0;
        if (answer.kind == RenderProtocol::Kind::Refuse)
        {
            holdTo(limits.headerShareBytes);
            return false;
        }
        if (answer.kind != RenderProtocol::Kind::Grant ||
            !RenderProtocol::decodeBytes(answer.payload, &granted))
            Platform::EndProcess(badRequestExitCode);
        if (forConverter)
        {
            // The converter is held to the share in its own process
            // (Host::converterAddressSpaceBytes); the worker only waits.
            Platform::SetAddressSpaceLimit(-1);
        }
        else
        {
            largestGrant = qMax(largestGrant, granted);
            holdTo(limits.headerShareBytes + granted);
        }
        return true;
    }

    void holdTo(qint64 bytes)
    {
        // The readers may allocate what the address space may still take.
        QImageReader::setAllocationLimit(
            int((bytes + limits.addressSlackBytes) / RenderLimits::mebibyte) + 1);
        // Raised first, so that the mapped size is measured without the
        // old limit in the way; then lowered to what this step may add.
        Platform::SetAddressSpaceLimit(-1);
        const long long mapped = Platform::AddressSpaceSize();
        if (mapped > 0) Platform::SetAddressSpaceLimit(mapped + bytes + limits.addressSlackBytes);
    }

    const RenderLimits limits = RenderLimits::forThisMachine();
    // What a converter's killed guard leaves is handed to this worker.
    const bool adoptsOrphans = Platform::BecomeChildSubreaper() == 0;
    qint64 largestGrant = 0; // of the file now rendered
    const bool confines;
    std::unique_ptr<RenderCell> folder;
    QString inputCell;
    bool confined = false;
    QString confinementNote;
    ConverterHost converters;
    bool converterHostStarted = false;
    const bool testReaders = TestSettings::testReaders();
    int input;
    int output;
};

} // namespace

QStringList arguments()
{
    return {QString::fromLatin1(hiddenArgument)};
}

QByteArray environmentEntry()
{
    return QByteArray(markerName) + "=1";
}

QByteArray storeEntry(const QString &storeFolder)
{
    return QByteArray(storeVariable) + '=' + QFile::encodeName(storeFolder);
}

bool isRequested(int argc, char **argv)
{
    return argc >= 2 && std::strcmp(argv[1], hiddenArgument) == 0 && qgetenv(markerName) == "1";
}

int run(int argc, char **argv, bool confines)
{
    Platform::EndWithParent();
    Platform::IgnoreBrokenPipe();
    int input = -1;
    int output = -1;
    if (Platform::TakeStandardPipes(&input, &output) != 0) return badRequestExitCode;
    std::set_new_handler(outOfMemory);
    std::set_terminate(terminated);
    // Every small file makes and frees the same encoder and decoder state;
    // given back each time, it cost a heap shrink, a regrow and its page
    // faults per file. Far below the slack every grant carries.
    Platform::KeepFreedHeap(keptHeapBytes);
    // A decoder's frames, tiles and rows, made and freed many times a file,
    // are reused from the heap rather than each mapped and faulted in anew
    // (a quarter of a HEIF's or AVIF's page faults). Below the grant above
    // which the heap is given back after its file: what a smaller file
    // leaves for the next is bounded by its grant.
    Platform::HeapServesBelow(RenderLimits::forThisMachine().replaceAboveBytes);
    QCoreApplication application(argc, argv);
    // The readers' complaints about a file belong in the daemon's log, with
    // the file's name, not on its standard error.
    ThumbUtil::routeReaderMessages();
    // One file at a time in each worker: the workers are the parallelism,
    // and a thread more would only widen the address space.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    Worker worker(input, output, confines);
    return worker.serve();
}

} // namespace RenderWorker

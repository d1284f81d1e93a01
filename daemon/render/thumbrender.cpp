// ThumbRender::render (see thumbrender.h): the file work of the pipeline,
// the converter's run included. One ThumbPlugin per render, as each
// remembers the output file of its own run. Before each decode the host is
// asked for the memory the file's header says the decode needs, so a
// worker holds its decoders to the share the daemon granted.

#include "daemon/render/thumbrender.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>

#include "daemon/previewpng.h"
#include "daemon/render/thumbplugin.h"
#include "daemon/thumbutil.h"
#include "support/platform/fileio.h"

namespace ThumbRender
{

namespace
{

// A converter's output is read unscaled: a box it always fits.
constexpr int unscaledBox = 1 << 30;

bool writePng(const QImage &image, QByteArray *bytes)
{
    QBuffer buffer(bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return false;
    const bool written = PreviewPng::write(image, &buffer);
    buffer.close();
    return written;
}

bool reserve(const Host &host, const QString &path, int width, int height)
{
    if (!host.reserve) return true;
    return host.reserve(qMax<qint64>(0, ThumbUtil::decodeBytes(path, width, height)));
}

// The image readers' messages about one file as log lines: each text once
// (libtiff says the same through our reader and the framework's), every
// one at level 0, warnings too (a cut JPEG yields a preview and nothing but
// a warning), and no more than mostLines of them, which a hostile file
// would otherwise multiply.
class ReaderMessages
{
public:
    ReaderMessages(const QString &name, QList<LogLine> *log) : name(name), log(log) {}

    void add(const QString &text)
    {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed) || seen.size() > mostLines) return;
        seen.insert(trimmed);
        log->append(LogLine{0, QStringLiteral("Image reader on %1: %2")
                                   .arg(name, seen.size() > mostLines
                                                  ? QStringLiteral("further messages left out")
                                                  : trimmed)});
    }

private:
    static constexpr qsizetype mostLines = 20;
    QString name;
    QList<LogLine> *log;
    QSet<QString> seen;
};

// What the readers say of the converter's output goes into the log under
// the file's name, as for a printed file.
// outputFd, when >= 0, is the output open for reading (a confined worker
// opens no path of the converter's).
void readConverterOutput(const Host &host, const QString &name, Result *result, int outputFd = -1)
{
    ReaderMessages messages(name, &result->log);
    bool reserved = false;
    QImage image;
    ThumbUtil::readWithMessages(
        [&messages](int, const QString &text) { messages.add(text); },
        [&]()
        {
            if (outputFd < 0)
            {
                reserved = reserve(host, result->converterOutput, unscaledBox, unscaledBox);
                if (!reserved) return;
                QImageReader reader(result->converterOutput);
                reader.setDecideFormatFromContent(true);
                image = reader.read();
                return;
            }
            QFile file;
            if (!file.open(outputFd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            {
                reserved = true;
                return;
            }
            QImageReader reader(&file);
            reader.setDecideFormatFromContent(true);
            // What the header says the whole image holds, as for a file.
            const QSize size = reader.size();
            reserved = !host.reserve ||
                       host.reserve(size.isValid() ? qint64(size.width()) * size.height() * 4 : 0);
            if (!reserved) return;
            image = reader.read();
        });
    if (!reserved)
    {
        result->outcome = Result::ConverterOutputUnreadable;
        result->reason = ThumbUtil::failureText(ThumbUtil::Failure::TooLarge);
        return;
    }
    // Stored as it is, but as every preview is: 8 bits per channel, so a
    // 16-bit or palette output is neither oversized nor dithered.
    if (!image.isNull() && image.format() != QImage::Format_RGB32 &&
        image.format() != QImage::Format_ARGB32)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32);
    if (image.isNull())
        result->outcome = Result::ConverterOutputUnreadable;
    else if (writePng(image, &result->png))
        result->outcome = Result::Rendered;
    else
    {
        result->png.clear();
        result->outcome = Result::PngEncodingFailed;
    }
}

// The input held open for the render: opened without following a link and
// only as a regular file, so that nothing the print left there (a link to a
// file of this machine, a FIFO that never ends a read, a device, a folder)
// is read or handed to a converter.
class InputFile
{
public:
    int descriptor() const { return fd; }
    explicit InputFile(const QString &path)
    {
        if (!path.isEmpty())
            verdict = Platform::OpenRegularFile(QFile::encodeName(path).constData(), &fd);
    }
    ~InputFile()
    {
        if (fd >= 0) Platform::CloseFile(fd);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Why the file is not read, or empty: a missing or unreadable file goes
    // on as before, as a print that brought no file.
    QString refusal() const
    {
        switch (verdict)
        {
        case Platform::RegularFileOpen::SymbolicLink:
            return QStringLiteral("a symbolic link, not read");
        case Platform::RegularFileOpen::NotRegular:
            return QStringLiteral("not a regular file");
        default:
            return QString();
        }
    }

private:
    Platform::RegularFileOpen verdict = Platform::RegularFileOpen::Missing;
    int fd = -1;
};

} // namespace

Result render(const Request &request, const Host &host)
{
    Result result;
    const InputFile input(request.localPath);
    if (!input.refusal().isEmpty())
    {
        result.reason = input.refusal();
        result.outcome = Result::NotRendered;
        return result;
    }
    const QString fileName = request.name.isEmpty() ? request.localPath : request.name;
    ThumbPlugin plugin(request.conversions, false);
    plugin.setLogSink(
        [&result](int level, const QString &text) {
            result.log << LogLine{level, text};
        });
    plugin.setAddressSpaceLimit(host.converterAddressSpaceBytes);
    plugin.setTreeResidentLimit(host.converterTreeResidentBytes);
    plugin.setDiskLimit(request.converterDiskBytes);
    plugin.setEndsAdoptedProcesses(host.endsAdoptedProcesses);
    plugin.setWaitLimits(host.converterWaitMs, host.converterWaitMs);
    // The converter is tried whatever the print's outcome: it alone decides
    // what a file of its suffixes yields. When it fails, the image readers
    // still try; if they fail too, the converter's reason is the one to
    // report (a converter's file is seldom one the readers know).
    QString converterFailure;
    if (host.convert && plugin.handles(request.localPath))
    {
        if (host.reserveForConverter && !host.reserveForConverter())
        {
            result.reason = ThumbUtil::failureText(ThumbUtil::Failure::TooLarge);
            return result;
        }
        ConverterRun run = host.convert(request.localPath, input.descriptor());
        result.log << run.log;
        if (run.converted)
        {
            result.converted = true;
            result.converterOutput = run.outputName;
            readConverterOutput(host, fileName, &result, run.outputFd);
            Platform::CloseFile(run.outputFd);
            return result;
        }
        converterFailure = run.failureReason;
    }
    else if (plugin.handles(request.localPath))
    {
        if (host.reserveForConverter && !host.reserveForConverter())
        {
            result.reason = ThumbUtil::failureText(ThumbUtil::Failure::TooLarge);
            return result;
        }
        if (plugin.convert(request.localPath))
        {
            result.converted = true;
            result.converterOutput = plugin.outputFile();
            readConverterOutput(host, fileName, &result);
            if (QFileInfo::exists(result.converterOutput) && !QFile::remove(result.converterOutput))
                result.converterOutputKept = true;
            return result;
        }
        converterFailure = plugin.failureReason();
    }
    if (request.printed)
    {
        // The header read for the grant is the one the decode goes on from.
        ThumbUtil::PreviewFile file(request.localPath);
        // What the readers say of the file goes into the log, naming it.
        ReaderMessages messages(fileName, &result.log);
        file.setMessageSink([&messages](int, const QString &text) { messages.add(text); });
        if (host.reserve && !host.reserve(qMax<qint64>(
                                0, file.decodeBytes(request.nativeWidth, request.nativeHeight))))
        {
            result.reason = ThumbUtil::failureText(ThumbUtil::Failure::TooLarge);
            return result;
        }
        QBuffer buffer(&result.png);
        ThumbUtil::Failure why = ThumbUtil::Failure::None;
        if (file.makeThumbnail(&buffer, request.nativeWidth, request.nativeHeight, &why))
        {
            // What the reader chose to decode, for the debug log.
            if (!file.readNote().isEmpty())
                result.log << LogLine{
                    1, QStringLiteral("Image reader on %1: %2").arg(fileName, file.readNote())};
            result.outcome = Result::Rendered;
            return result;
        }
        result.reason = converterFailure.isEmpty() ? file.failureText(why) : converterFailure;
    }
    else if (!converterFailure.isEmpty())
    {
        result.reason = converterFailure;
    }
    result.png.clear();
    result.outcome = Result::NotRendered;
    return result;
}

} // namespace ThumbRender

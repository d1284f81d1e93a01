// ThumbRender::render (see thumbrender.h): the file work of the pipeline,
// the converter's run included. One ThumbPlugin per render, as each
// remembers the output file of its own run. Before each decode the host is
// asked for the memory the file's header says the decode needs, so a
// worker holds its decoders to the share the daemon granted.

#include "daemon/thumbrender.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "daemon/thumbplugin.h"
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
    const bool written = image.save(&buffer, "PNG");
    buffer.close();
    return written;
}

bool reserve(const Host &host, const QString &path, int width, int height)
{
    if (!host.reserve) return true;
    return host.reserve(qMax<qint64>(0, ThumbUtil::decodeBytes(path, width, height)));
}

void readConverterOutput(const Host &host, Result *result)
{
    if (!reserve(host, result->converterOutput, unscaledBox, unscaledBox))
    {
        result->outcome = Result::ConverterOutputUnreadable;
        result->reason = ThumbUtil::failureText(ThumbUtil::Failure::TooLarge);
        return;
    }
    QImageReader reader(result->converterOutput);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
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
    ThumbPlugin plugin(request.conversions, false);
    plugin.setLogSink(
        [&result](int level, const QString &text) {
            result.log << LogLine{level, text};
        });
    plugin.setAddressSpaceLimit(host.converterAddressSpaceBytes);
    plugin.setTreeResidentLimit(host.converterTreeResidentBytes);
    plugin.setEndsAdoptedProcesses(host.endsAdoptedProcesses);
    plugin.setWaitLimits(host.converterWaitMs, host.converterWaitMs);
    // The converter is tried whatever the print's outcome: it alone decides
    // what a file of its suffixes yields. When it fails, the image readers
    // still try; if they fail too, the converter's reason is the one to
    // report (a converter's file is seldom one the readers know).
    QString converterFailure;
    if (plugin.handles(request.localPath))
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
            readConverterOutput(host, &result);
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
        file.setMessageSink(
            [&result, &request](int level, const QString &text)
            {
                result.log << LogLine{level, QStringLiteral("Image reader on %1: %2")
                                                 .arg(request.localPath, text.trimmed())};
            });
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
            result.outcome = Result::Rendered;
            return result;
        }
        result.reason = converterFailure.isEmpty() ? ThumbUtil::failureText(why) : converterFailure;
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

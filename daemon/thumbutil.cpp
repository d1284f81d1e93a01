// Previews through the framework's image readers, with shrink-on-load: a
// reader that can decode at a reduced size (JPEG through its DCT scaling;
// PNG, TIFF and WebP through decoders of our own) is asked for the largest
// power-of-two reduction that still leaves twice the final size, so a
// 24-megapixel photo never sits in memory whole; the others decode whole. Before any pixel buffer
// exists, the memory the decode will hold (from the header: the size, the reader's pixel format,
// the reduction) is compared against the readers' allocation limit, which the process sets to what
// it may use. The decoded image is converted to 8-bit RGB or ARGB before one smooth scale, so
// palette, grayscale and 16-bit sources give an 8-bit preview without dithering, and the
// orientation the file records is applied to the small preview rather than to the decoded picture.

#include "daemon/thumbutil.h"
#include "daemon/thumbutil_p.h"

#include <QFile>
#include <QIODevice>
#include <QImageReader>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "daemon/pngpreview.h"
#include "daemon/tiffpreview.h"
#include "daemon/webppreview.h"
#include "support/platform/standarderrorcapture.h"

namespace ThumbUtil
{

namespace
{

constexpr qint64 MiB = 1024 * 1024;

// How a reader decodes fewer pixels when asked for a smaller size, as the
// framework's readers do it.
enum class Shrink
{
    None, // decoded whole (GIF and BMP, and what our own decoders leave)
    Jpeg, // libjpeg's DCT scaling, down to an eighth
};

Shrink shrinkOnLoad(QImageReader &reader)
{
    return reader.format() == "jpeg" ? Shrink::Jpeg : Shrink::None;
}

// Rows padded to 32 bits, as QImage lays them out.
qint64 imageBytes(const QSize &size, int bitsPerPixel)
{
    const qint64 row = (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4;
    return row * size.height();
}

int bitsPerPixel(QImage::Format format)
{
    // The readers that don't tell beforehand (GIF, WebP) decode to 32 bits.
    if (format == QImage::Format_Invalid) return 32;
    return QImage::toPixelFormat(format).bitsPerPixel();
}

// libjpeg decodes at n/8 of the size (n from 1 to 8) that leaves at least
// the size asked for, as the JPEG reader computes it; the reader then scales
// the rest of the way into a second buffer.
QSize jpegOutputSize(const QSize &source, const QSize &scaled)
{
    const double factor =
        qMin(double(source.width()) / scaled.width(), double(source.height()) / scaled.height());
    const qint64 eighths = qBound(1, int(std::ceil(8 / factor)), 8);
    return QSize(int((source.width() * eighths + 7) / 8), int((source.height() * eighths + 7) / 8));
}

bool sideways(QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90);
}

// The preview size as stored, for an image of stored size source: the box
// takes the upright picture, so a picture turned by a quarter fits the box
// with its sides swapped.
QSize storedTarget(const QSize &source, const QSize &box,
                   QImageIOHandler::Transformations transformation)
{
    if (!sideways(transformation)) return thumbnailSize(source, box);
    return thumbnailSize(source.transposed(), box).transposed();
}

// How one file will be decoded into the box, from its header alone.
struct Plan
{
    QSize target;        // the preview as stored, before it is turned upright
    QSize scaledDecode;  // asked of a reader that decodes smaller; invalid: whole
    qint64 bytes = -1;   // held at the peak; -1 when the header gives no size
    bool direct = false; // read by the decoder of our own
};

// A decoder of our own that reads the file at its reduced size (PNG and
// TIFF into a box reduction, WebP through its scaler) in place of the
// framework's reader, which would decode it whole.
struct DirectDecoder
{
    std::optional<PngPreview::File> png;
    std::optional<TiffPreview::File> tiff;
    std::optional<WebpPreview::File> webp;

    bool supported() const
    {
        return (png && png->isSupported()) ||
               (tiff && tiff->layout() == TiffPreview::File::Layout::Supported) ||
               (webp && webp->isSupported());
    }
    // A PNG whose header libpng refused: the framework's reader, on the
    // same libpng, would only refuse it again and say so a second time.
    bool brokenPng() const { return png && !png->isSupported(); }
    // The layout is a TIFF that neither this decoder nor the framework's
    // reader takes.
    bool unsupportedTiff() const
    {
        return tiff && tiff->layout() == TiffPreview::File::Layout::Unsupported;
    }
    QSize size() const { return png ? png->size() : tiff ? tiff->size() : webp->size(); }
    bool hasAlpha() const
    {
        return png ? png->hasAlpha() : tiff ? tiff->hasAlpha() : webp->hasAlpha();
    }
    qint64 workingBytes(const QSize &reduced) const
    {
        return png    ? png->workingBytes(reduced)
               : tiff ? tiff->workingBytes(reduced)
                      : webp->workingBytes(reduced);
    }
    QImage read(const QSize &reduced)
    {
        return png ? png->read(reduced) : tiff ? tiff->read(reduced) : webp->read(reduced);
    }
};

Plan makePlan(QImageReader &reader, const QString &path, const QSize &box, Decode decode,
              const DirectDecoder *direct)
{
    Plan plan;
    const QSize source = direct ? direct->size() : reader.size();
    if (source.isEmpty()) return plan;
    plan.target = storedTarget(source, box, reader.transformation());
    // An interlaced PNG's reduction keeps 16 bytes of sums for each reduced
    // pixel until its last pass: unless that is well under the 4 bytes a
    // source pixel the framework's reader decodes it at, that reader does.
    const QSize reduced = reducedDecodeSize(source, plan.target);
    if (direct && direct->png && direct->png->isInterlaced() &&
        5 * qint64(reduced.width()) * reduced.height() >= qint64(source.width()) * source.height())
        direct = nullptr;
    if (direct)
    {
        // Read straight at the reduced size, which the scale then takes into
        // the box; the reduced picture, the preview and its upright copy.
        const qint64 working = direct->workingBytes(reduced);
        if (working < 0) return plan;
        plan.scaledDecode = reduced;
        plan.bytes = working + imageBytes(reduced, 32) + 2 * imageBytes(plan.target, 32);
        plan.direct = true;
        return plan;
    }
    const int bits = bitsPerPixel(reader.imageFormat());
    const Shrink shrink = decode == Decode::ShrinkOnLoad ? shrinkOnLoad(reader) : Shrink::None;
    QSize decoded = source;
    qint64 bytes = 0;
    if (shrink != Shrink::None && plan.target != source)
    {
        if (reduced != source)
        {
            plan.scaledDecode = reduced;
            decoded = reduced;
            const QSize output = jpegOutputSize(source, reduced);
            if (output != reduced) bytes += imageBytes(output, bits);
        }
    }
    bytes += imageBytes(decoded, bits);
    // Formats of 32 bits or more convert to 8-bit in place; narrower ones
    // (palette, grayscale, 24-bit) into a copy.
    if (bits < 32) bytes += imageBytes(decoded, 32);
    // The scaled preview and its upright copy.
    bytes += 2 * imageBytes(plan.target, 32);
    if (reader.format() == "jpeg") bytes += progressiveJpegBytes(path);
    plan.bytes = bytes;
    return plan;
}

bool exceedsAllocationLimit(qint64 bytes)
{
    const qint64 limitMiB = QImageReader::allocationLimit();
    return limitMiB > 0 && bytes > limitMiB * MiB;
}

// The orientation a reader reports, as its auto-transformation would apply
// it: mirrored and flipped first, then turned a quarter clockwise.
QImage upright(QImage image, QImageIOHandler::Transformations transformation)
{
    const bool mirror = transformation.testFlag(QImageIOHandler::TransformationMirror);
    const bool flip = transformation.testFlag(QImageIOHandler::TransformationFlip);
    if (mirror || flip) image = std::move(image).mirrored(mirror, flip);
    if (sideways(transformation)) image = image.transformed(QTransform().rotate(90));
    return image;
}

using MessageSink = std::function<void(int level, const QString &text)>;

// The sink of the file this thread reads now: libtiff's handlers are the
// process's, and the framework's TIFF reader uses them.
thread_local const MessageSink *currentSink = nullptr;
QtMessageHandler previousHandler = nullptr;
// Set by routeReaderMessages: this process reads one file at a time, so its
// standard error may be held back while a file is read.
bool readerMessagesRouted = false;
// Far more than a library says of one file; a hostile file gets no more.
constexpr size_t mostHeldBackBytes = 64 * 1024;

// While a file with a sink is read: the sink gets the readers' messages.
// libpng's errors (through the framework's PNG reader) go straight to
// standard error, so in a routed process that is held back for the read and
// its lines then go to the sink as errors.
class MessageScope
{
public:
    explicit MessageScope(const MessageSink &sink) : previous(currentSink)
    {
        if (!sink) return;
        currentSink = &sink;
        if (!previous && readerMessagesRouted) heldBack.emplace();
    }
    ~MessageScope()
    {
        if (heldBack)
        {
            const std::string text = heldBack->take(mostHeldBackBytes);
            const QString lines = QString::fromLocal8Bit(text.data(), qsizetype(text.size()));
            for (const QString &line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!line.trimmed().isEmpty()) (*currentSink)(0, line.trimmed());
        }
        currentSink = previous;
    }
    MessageScope(const MessageScope &) = delete;
    MessageScope &operator=(const MessageScope &) = delete;

private:
    const MessageSink *previous;
    std::optional<Platform::StandardErrorCapture> heldBack;
};

void frameworkMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (currentSink && type != QtFatalMsg)
    {
        (*currentSink)(type == QtCriticalMsg ? 0 : 1, text);
        return;
    }
    if (previousHandler) previousHandler(type, context, text);
}

QImage fail(Failure failure, Failure *why)
{
    if (why) *why = failure;
    return QImage();
}

} // namespace

namespace
{

// While a read runs: whether the reader gave up for lack of memory, at its
// allocation limit or a codec's own (libjpeg: "Insufficient memory", or
// "Backing store not supported" past its memory limit; "out of memory"
// elsewhere). The readers tell that only through a warning, which goes on
// to the handler installed before. A worker decodes one file at a time.
class AllocationLimitWatch
{
public:
    AllocationLimitWatch()
    {
        refused = false;
        previous = qInstallMessageHandler(&notice);
    }
    ~AllocationLimitWatch() { qInstallMessageHandler(previous); }
    AllocationLimitWatch(const AllocationLimitWatch &) = delete;
    AllocationLimitWatch &operator=(const AllocationLimitWatch &) = delete;

    bool wasRefused() const { return refused; }

private:
    static void notice(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        for (const char *sign : {"exceeds the current allocation limit", "Insufficient memory",
                                 "Backing store not supported", "out of memory"})
            if (text.contains(QLatin1String(sign), Qt::CaseInsensitive)) refused = true;
        if (previous)
            previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n",
                         qFormatLogMessage(type, context, text).toLocal8Bit().constData());
    }

    static inline bool refused = false;
    static inline QtMessageHandler previous = nullptr;
};

} // namespace

QImage readImage(QImageReader &reader, Failure *why)
{
    const AllocationLimitWatch watch;
    QImage image = reader.read();
    if (image.isNull()) return fail(watch.wasRefused() ? Failure::TooLarge : Failure::Corrupt, why);
    return image;
}

QString failureText(Failure failure)
{
    switch (failure)
    {
    case Failure::None:
        return QString();
    case Failure::NotAnImage:
        return QStringLiteral("not an image");
    case Failure::Corrupt:
        return QStringLiteral("cut or corrupt");
    case Failure::TooLarge:
        return QStringLiteral("too large");
    case Failure::EmptyBox:
        return QStringLiteral("empty box");
    case Failure::UnsupportedLayout:
        return QStringLiteral("unsupported TIFF layout");
    }
    return QString();
}

QSize thumbnailSize(const QSize &source, const QSize &box)
{
    if (box.width() <= 0 || box.height() <= 0) return QSize();
    if (source.width() <= box.width() && source.height() <= box.height()) return source;
    // QSize::scaled rounds the derived side down, as QImage::scaled does; a
    // line of pixels stays a line one pixel wide.
    return source.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QSize reducedDecodeSize(const QSize &source, const QSize &target)
{
    if (target.isEmpty() || source.isEmpty()) return source;
    int factor = 1;
    while (source.width() / (factor * 2) >= 2 * target.width() &&
           source.height() / (factor * 2) >= 2 * target.height())
        factor *= 2;
    return QSize(source.width() / factor, source.height() / factor);
}

qint64 progressiveJpegBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(2) != "\xff\xd8") return 0;
    // The segments before the first scan, up to the frame header.
    for (int segment = 0; segment < 1000; ++segment)
    {
        char byte = 0;
        if (!file.getChar(&byte)) return 0;
        if (uchar(byte) != 0xff) continue;
        uchar marker = 0xff;
        while (marker == 0xff)
        {
            if (!file.getChar(&byte)) return 0;
            marker = uchar(byte);
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue; // no length
        if (marker == 0xd9 || marker == 0xda) return 0;                     // no frame header
        const QByteArray length = file.read(2);
        if (length.size() != 2) return 0;
        const int size = (uchar(length[0]) << 8 | uchar(length[1])) - 2;
        if (size < 0) return 0;
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (!frame)
        {
            if (!file.seek(file.pos() + size)) return 0;
            continue;
        }
        const bool progressive =
            marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
        const QByteArray header = file.read(size);
        if (!progressive || header.size() < 6) return 0;
        const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
        const qint64 height = bytes[1] << 8 | bytes[2];
        const qint64 width = bytes[3] << 8 | bytes[4];
        const int components = bytes[5];
        if (header.size() < 6 + 3 * components) return 0;
        int hMax = 1, vMax = 1;
        for (int c = 0; c < components; ++c)
        {
            hMax = qMax(hMax, bytes[7 + 3 * c] >> 4);
            vMax = qMax(vMax, bytes[7 + 3 * c] & 15);
        }
        // The decoder keeps every 8x8 block of 64 16-bit coefficients of each
        // component, rows and columns rounded up to its sampling factors.
        qint64 total = 0;
        for (int c = 0; c < components; ++c)
        {
            const int h = qMax(1, bytes[7 + 3 * c] >> 4);
            const int v = qMax(1, bytes[7 + 3 * c] & 15);
            const qint64 across = ((width * h + hMax - 1) / hMax + 7) / 8;
            const qint64 down = ((height * v + vMax - 1) / vMax + 7) / 8;
            total += (across + h - 1) / h * h * ((down + v - 1) / v * v) * 64 * 2;
        }
        return total;
    }
    return 0;
}

namespace
{

// One reader and its plan: the header read once serves the memory estimate
// and the decode.
struct Prepared
{
    explicit Prepared(const QString &path) : path(path), reader(path)
    {
        // The format comes from the bytes: printed files keep the depot
        // suffix, which may be wrong.
        reader.setDecideFormatFromContent(true);
        // Turned here once the preview is small (a quarter turn of the
        // decoded picture would be a second full-size buffer).
        reader.setAutoTransform(false);
    }

    bool readable()
    {
        if (!probed)
        {
            canRead = reader.canRead();
            const QByteArray format = canRead ? reader.format() : QByteArray();
            if (format == "png")
                direct.png.emplace(path, messages);
            else if (format == "tiff")
                direct.tiff.emplace(path, messages);
            else if (format == "webp")
                direct.webp.emplace(path, messages);
        }
        probed = true;
        return canRead;
    }

    // The decoder of our own when it takes the file and the decode may
    // shrink; null for the framework's reader.
    DirectDecoder *directFor(Decode decode)
    {
        return decode == Decode::ShrinkOnLoad && direct.supported() ? &direct : nullptr;
    }

    const Plan &planFor(const QSize &box, Decode decode)
    {
        if (decode == Decode::ShrinkOnLoad && direct.brokenPng())
        {
            plan = Plan();
            return plan;
        }
        if (!planned || box != planBox || decode != planDecode)
        {
            plan = makePlan(reader, path, box, decode, directFor(decode));
            planBox = box;
            planDecode = decode;
            planned = true;
        }
        return plan;
    }

    QString path;
    QImageReader reader;
    std::function<void(int, const QString &)> messages;
    DirectDecoder direct;
    bool probed = false;
    bool canRead = false;
    bool planned = false;
    QSize planBox;
    Decode planDecode = Decode::ShrinkOnLoad;
    Plan plan;
};

QImage loadScaled(Prepared &file, int width, int height, Decode decode, Failure *why)
{
    const MessageScope scope(file.messages);
    if (why) *why = Failure::None;
    const QSize box(width, height);
    if (box.width() <= 0 || box.height() <= 0) return fail(Failure::EmptyBox, why);
    if (!file.readable()) return fail(Failure::NotAnImage, why);

    QImageReader &reader = file.reader;
    if (file.direct.unsupportedTiff()) return fail(Failure::UnsupportedLayout, why);
    if (decode == Decode::ShrinkOnLoad && file.direct.brokenPng())
        return fail(Failure::Corrupt, why);
    const Plan plan = file.planFor(box, decode);
    if (exceedsAllocationLimit(plan.bytes)) return fail(Failure::TooLarge, why);
    DirectDecoder *direct = plan.direct ? file.directFor(decode) : nullptr;
    if (plan.scaledDecode.isValid() && !direct) reader.setScaledSize(plan.scaledDecode);

    QImage image;
    if (direct)
    {
        image = direct->read(plan.scaledDecode);
        if (image.isNull()) return fail(Failure::Corrupt, why);
    }
    else
    {
        image = readImage(reader, why);
        if (image.isNull()) return image;
    }
    const QImageIOHandler::Transformations transformation = reader.transformation();
    // Decoded whole, the size read is the one that counts (a reader may not
    // have known it beforehand).
    const QSize target =
        plan.scaledDecode.isValid() ? plan.target : storedTarget(image.size(), box, transformation);

    // 8 bits per channel before scaling: the smooth scale then averages true
    // colours, and the PNG writer writes 8-bit RGB or RGBA as it is.
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                            : QImage::Format_RGB32);
    if (image.isNull()) return fail(Failure::TooLarge, why);
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return upright(std::move(image), transformation);
}

bool writeThumbnail(Prepared &file, QIODevice *device, int width, int height, Failure *why)
{
    if (why) *why = Failure::None;
    if (!device) return false;
    const QImage image = loadScaled(file, width, height, Decode::ShrinkOnLoad, why);
    bool written = false;
    if (!image.isNull())
    {
        if (!device->isOpen()) device->open(QIODevice::WriteOnly);
        if (device->isOpen()) written = image.save(device, "PNG");
    }
    device->close();
    return written;
}

qint64 bytesToDecode(Prepared &file, int width, int height)
{
    const MessageScope scope(file.messages);
    if (!file.readable()) return -1;
    if (width <= 0 || height <= 0) return file.reader.size().isEmpty() ? -1 : 0;
    return file.planFor(QSize(width, height), Decode::ShrinkOnLoad).bytes;
}

} // namespace

QImage loadScaledImage(const QString &path, int width, int height, Decode decode, Failure *why)
{
    // Nothing is opened for an empty box.
    if (width <= 0 || height <= 0) return fail(Failure::EmptyBox, why);
    Prepared file(path);
    return loadScaled(file, width, height, decode, why);
}

QImage loadScaledImage(const QString &path, int width, int height, Failure *why)
{
    return loadScaledImage(path, width, height, Decode::ShrinkOnLoad, why);
}

QImage loadScaledImage(const QString &path, int width, int height)
{
    return loadScaledImage(path, width, height, Decode::ShrinkOnLoad, nullptr);
}

bool makeThumbnail(const QString &path, QIODevice *device, int width, int height, Failure *why)
{
    PreviewFile file(path);
    return file.makeThumbnail(device, width, height, why);
}

bool makeThumbnail(const QString &path, QIODevice *device, int width, int height)
{
    return makeThumbnail(path, device, width, height, nullptr);
}

qint64 decodeBytes(const QString &path, int width, int height)
{
    PreviewFile file(path);
    return file.decodeBytes(width, height);
}

void routeReaderMessages()
{
    if (readerMessagesRouted) return;
    readerMessagesRouted = true;
    TiffPreview::routeLibraryMessages(
        [](int level, const QString &text)
        {
            if (currentSink) (*currentSink)(level, text);
            return currentSink != nullptr;
        });
    previousHandler = qInstallMessageHandler(&frameworkMessage);
}

void readWithMessages(const std::function<void(int level, const QString &text)> &sink,
                      const std::function<void()> &read)
{
    const MessageScope scope(sink);
    read();
}

struct PreviewFile::State : Prepared
{
    using Prepared::Prepared;
};

void PreviewFile::setMessageSink(std::function<void(int level, const QString &text)> sink)
{
    state->messages = std::move(sink);
}

PreviewFile::PreviewFile(const QString &path) : state(std::make_unique<State>(path)) {}

PreviewFile::~PreviewFile() = default;

qint64 PreviewFile::decodeBytes(int width, int height)
{
    return bytesToDecode(*state, width, height);
}

bool PreviewFile::makeThumbnail(QIODevice *device, int width, int height, Failure *why)
{
    return writeThumbnail(*state, device, width, height, why);
}

} // namespace ThumbUtil

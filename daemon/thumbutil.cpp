// Previews through the image readers, with shrink-on-load: a reader that
// can decode at a reduced size (ours in readers/, and JPEG through its DCT
// scaling) is asked for the largest power-of-two reduction that still
// leaves twice the final size, so a 24-megapixel photo never sits in memory
// whole; the others decode whole. Before any pixel buffer exists, the
// memory the decode will hold (from the header) is compared against the
// readers' allocation limit, which the process sets to what it may use. The
// decoded image is converted to 8-bit RGB or ARGB before one smooth scale,
// so palette, grayscale and 16-bit sources give an 8-bit preview without
// dithering, and the orientation the file records is applied to the small
// preview rather than to the decoded picture.

#include "daemon/thumbutil.h"
#include "daemon/thumbutil_p.h"

#include <QFile>
#include <QIODevice>
#include <QImageReader>
#include <QTransform>

#include <QFileInfo>

#include <memory>
#include <optional>
#include <string>

#include "daemon/previewpng.h"
#include "daemon/readers/frameworkreader.h"
#include "daemon/readers/imagereader.h"
#include "daemon/readers/tiffpreview.h"
#include "support/platform/standarderrorcapture.h"

namespace ThumbUtil
{

namespace
{

constexpr qint64 MiB = 1024 * 1024;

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
    bool direct = false; // read by the reader of our own
};

// The turn the file records: our reader's where it knows it, else the
// framework reader's.
QImageIOHandler::Transformations transformationOf(QImageReader &reader, const Readers::File *own)
{
    if (own)
        if (const auto turn = own->transformation()) return *turn;
    return reader.transformation();
}

// own: our reader, when it takes the file and the decode may shrink.
Plan makePlan(QImageReader &reader, const QString &path, const QSize &box, Decode decode,
              const Readers::File *own)
{
    Plan plan;
    const QSize source = own ? own->size() : reader.size();
    if (source.isEmpty()) return plan;
    const QImageIOHandler::Transformations transformation = transformationOf(reader, own);
    const QSize finer = own && transformation == QImageIOHandler::TransformationNone
                            ? own->previewSize(box)
                            : QSize();
    plan.target = finer.isValid() ? finer : storedTarget(source, box, transformation);
    // Decoded whole for comparison, our reader (where only it reads the
    // file) reads at the full size.
    const Readers::Scale scale{plan.target, decode == Decode::ShrinkOnLoad
                                                ? reducedDecodeSize(source, plan.target)
                                                : source};
    if (own && !own->readsAt(scale)) own = nullptr;
    if (own)
    {
        // Read straight at the reduced size, which the scale then takes into
        // the box; the reduced picture, the preview and its upright copy.
        const qint64 working = own->workingBytes(scale);
        if (working < 0) return plan;
        plan.scaledDecode = scale.reduced;
        plan.bytes = working + Readers::imageBytes(scale.reduced, 32) +
                     2 * Readers::imageBytes(plan.target, 32);
        plan.direct = true;
        return plan;
    }
    // The decode, then the scaled preview and its upright copy.
    plan.bytes = FrameworkReader::decodeBytes(reader, path, source, scale,
                                              decode == Decode::ShrinkOnLoad, &plan.scaledDecode) +
                 2 * Readers::imageBytes(plan.target, 32);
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
    case Failure::Encrypted:
        return QStringLiteral("encrypted, it needs a password");
    case Failure::NoPage:
        return QStringLiteral("a document without a page");
    case Failure::NoReader:
        return QStringLiteral("no reader installed");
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
    return Readers::reducedSize(source, target);
}

namespace
{

// The framework's format of a file whose first bytes are those of a PNG or
// JPEG; null for any other.
const char *frameworkFormat(const QByteArray &head)
{
    if (head.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8))) return "png";
    if (head.startsWith(QByteArray("\xff\xd8\xff", 3))) return "jpeg";
    return nullptr;
}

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
            probed = true;
            QFile file(path);
            const QByteArray head =
                file.open(QIODevice::ReadOnly) ? file.read(Readers::headBytes) : QByteArray();
            // A PNG or JPEG by its signature: the framework's reader is
            // told so, and takes its own handler (one plugin at most)
            // instead of loading every plugin it has to ask each in turn.
            if (const char *format = frameworkFormat(head))
            {
                reader.setDecideFormatFromContent(false);
                reader.setAutoDetectImageFormat(false);
                reader.setFormat(format);
            }
            const QString suffix = QFileInfo(path).suffix().toLower();
            const Readers::Reader *recognised = Readers::readerFor(head, suffix);
            if (recognised) own = Readers::openWith(*recognised, path, suffix, messages, &missing);
            // Ours, but its module is not installed: no other reader reads
            // it in our place.
            if (!missing.isEmpty())
            {
                canRead = false;
                return canRead;
            }
            // A file our reader refuses outright is no other reader's either
            // (a framework's SVG reader, where one is installed, would read
            // what ours refuses).
            if (own && own->header() == Readers::File::Header::NotAnImage)
                canRead = false;
            else
                canRead =
                    (own && own->header() != Readers::File::Header::Framework) || reader.canRead();
        }
        return canRead;
    }

    // What the header of our reader already says against any read here.
    Failure refusal(Decode decode) const
    {
        if (!own) return Failure::None;
        switch (own->header())
        {
        case Readers::File::Header::UnsupportedLayout:
            return Failure::UnsupportedLayout;
        case Readers::File::Header::TooLarge:
            return Failure::TooLarge;
        case Readers::File::Header::Encrypted:
            return Failure::Encrypted;
        case Readers::File::Header::NoPage:
            return Failure::NoPage;
        case Readers::File::Header::NotAnImage:
            return Failure::NotAnImage;
        case Readers::File::Header::Corrupt:
            // Decoded whole for comparison, the framework's reader tries.
            return decode == Decode::ShrinkOnLoad || !frameworkReads() ? Failure::Corrupt
                                                                       : Failure::None;
        default:
            return Failure::None;
        }
    }

    // Our reader when it takes the file and the decode may shrink (or only
    // it reads the file); null for the framework's reader.
    Readers::File *ownFor(Decode decode)
    {
        if (!own || own->header() != Readers::File::Header::Readable) return nullptr;
        return decode == Decode::ShrinkOnLoad || !frameworkReads() ? own.get() : nullptr;
    }

    bool frameworkReads() const
    {
        if (!frameworkProbed) frameworkCanRead = reader.canRead();
        frameworkProbed = true;
        return frameworkCanRead;
    }

    const Plan &planFor(const QSize &box, Decode decode)
    {
        if (refusal(decode) != Failure::None)
        {
            plan = Plan();
            return plan;
        }
        if (!planned || box != planBox || decode != planDecode)
        {
            plan = makePlan(reader, path, box, decode, ownFor(decode));
            planBox = box;
            planDecode = decode;
            planned = true;
        }
        return plan;
    }

    QString path;
    mutable QImageReader reader;
    std::function<void(int, const QString &)> messages;
    std::unique_ptr<Readers::File> own;
    // The kind of a file whose reader's module is missing ("HEIC").
    QString missing;
    bool probed = false;
    bool canRead = false;
    mutable bool frameworkProbed = false;
    mutable bool frameworkCanRead = false;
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
    if (!file.readable())
        return fail(file.missing.isEmpty() ? Failure::NotAnImage : Failure::NoReader, why);

    QImageReader &reader = file.reader;
    const Failure refusal = file.refusal(decode);
    if (refusal != Failure::None) return fail(refusal, why);
    const Plan plan = file.planFor(box, decode);
    if (exceedsAllocationLimit(plan.bytes)) return fail(Failure::TooLarge, why);
    Readers::File *direct = plan.direct ? file.ownFor(decode) : nullptr;
    if (plan.scaledDecode.isValid() && !direct) reader.setScaledSize(plan.scaledDecode);

    QImage image;
    if (direct)
    {
        image = direct->read(Readers::Scale{plan.target, plan.scaledDecode});
        if (image.isNull()) return fail(direct->readFailure(), why);
    }
    else
    {
        image = readImage(reader, why);
        if (image.isNull()) return image;
    }
    const QImageIOHandler::Transformations transformation =
        transformationOf(reader, direct ? direct : file.own.get());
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
        if (device->isOpen()) written = PreviewPng::write(image, device);
    }
    device->close();
    return written;
}

qint64 bytesToDecode(Prepared &file, int width, int height)
{
    const MessageScope scope(file.messages);
    if (!file.readable()) return -1;
    if (width <= 0 || height <= 0)
    {
        const QSize size =
            file.ownFor(Decode::ShrinkOnLoad) ? file.own->size() : file.reader.size();
        return size.isEmpty() ? -1 : 0;
    }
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

QString PreviewFile::failureText(Failure failure) const
{
    if (failure == Failure::NoReader && !state->missing.isEmpty())
        return Readers::noReaderText(state->missing);
    return ThumbUtil::failureText(failure);
}

QString PreviewFile::readNote() const
{
    return state->own ? state->own->readNote() : QString();
}

bool PreviewFile::makeThumbnail(QIODevice *device, int width, int height, Failure *why)
{
    return writeThumbnail(*state, device, width, height, why);
}

} // namespace ThumbUtil

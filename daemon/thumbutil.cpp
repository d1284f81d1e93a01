// Previews through the framework's image readers, with shrink-on-load: a
// reader that can decode at a reduced size (JPEG through its DCT scaling,
// PNG and WebP while reading rows) is asked for the largest power-of-two
// reduction that still leaves twice the final size, so a 24-megapixel photo
// never sits in memory whole; one smooth scale then gives exactly the size a
// full decode and scale would give. The announced size is checked against
// the readers' allocation limit first, so a header claiming 10^10 pixels is
// refused before any pixel buffer exists.

#include "daemon/thumbutil.h"
#include "daemon/thumbutil_p.h"

#include <QIODevice>
#include <QImageReader>

namespace ThumbUtil
{

namespace
{

// The readers count 32 bits per pixel at least; their limit is in MiB.
bool exceedsAllocationLimit(const QSize &size)
{
    const qint64 limitMiB = QImageReader::allocationLimit();
    if (limitMiB <= 0) return false;
    const qint64 bytes = qint64(size.width()) * qint64(size.height()) * 4;
    return bytes > limitMiB * 1024 * 1024;
}

} // namespace

QSize thumbnailSize(const QSize &source, const QSize &box)
{
    if (box.width() <= 0 || box.height() <= 0) return QSize();
    if (source.width() <= box.width() && source.height() <= box.height()) return source;
    // QSize::scaled rounds the derived side down, as QImage::scaled does.
    return source.scaled(box, Qt::KeepAspectRatio);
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

QImage loadScaledImage(const QString &path, int width, int height, Decode decode)
{
    const QSize box(width, height);
    if (box.width() <= 0 || box.height() <= 0) return QImage(); // nothing fits an empty box

    QImageReader reader(path);
    // The format comes from the bytes: printed files keep the depot suffix,
    // which may be wrong.
    reader.setDecideFormatFromContent(true);

    const QSize source = reader.size();
    QSize target;
    if (source.isValid())
    {
        if (exceedsAllocationLimit(source)) return QImage();
        target = thumbnailSize(source, box);
        if (target.isEmpty()) return QImage();
        if (decode == Decode::ShrinkOnLoad && target != source &&
            reader.supportsOption(QImageIOHandler::ScaledSize))
        {
            const QSize reduced = reducedDecodeSize(source, target);
            if (reduced != source) reader.setScaledSize(reduced);
        }
    }

    QImage image = reader.read();
    if (image.isNull()) return image;
    if (!reader.scaledSize().isValid())
    {
        // Decoded whole: the size read is the one that counts (a reader may
        // not have known it beforehand).
        target = thumbnailSize(image.size(), box);
        if (target.isEmpty()) return QImage();
    }
    if (image.size() == target) return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage loadScaledImage(const QString &path, int width, int height)
{
    return loadScaledImage(path, width, height, Decode::ShrinkOnLoad);
}

bool makeThumbnail(const QString &path, QIODevice *device, int width, int height)
{
    if (!device) return false;
    const QImage image = loadScaledImage(path, width, height);
    bool written = false;
    if (!image.isNull())
    {
        if (!device->isOpen()) device->open(QIODevice::WriteOnly);
        if (device->isOpen()) written = image.save(device, "PNG");
    }
    device->close();
    return written;
}

// The failure reasons and the decode's memory, in their simplest form.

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
    }
    return QString();
}

bool makeThumbnail(const QString &path, QIODevice *device, int width, int height, Failure *why)
{
    const bool made = makeThumbnail(path, device, width, height);
    if (why)
    {
        if (made)
            *why = Failure::None;
        else if (width <= 0 || height <= 0)
            *why = Failure::EmptyBox;
        else if (QImageReader(path).canRead())
            *why = Failure::Corrupt;
        else
            *why = Failure::NotAnImage;
    }
    return made;
}

qint64 decodeBytes(const QString &path, int width, int height)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize source = reader.size();
    if (!source.isValid()) return -1;
    QSize decoded = source;
    const QSize target = thumbnailSize(source, QSize(width, height));
    if (!target.isEmpty() && reader.supportsOption(QImageIOHandler::ScaledSize))
        decoded = reducedDecodeSize(source, target);
    return qint64(decoded.width()) * qint64(decoded.height()) * 4;
}

} // namespace ThumbUtil

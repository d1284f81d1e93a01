// Readers: what one image reader of our own offers the preview pipeline
// (ThumbUtil). A reader recognises its files (by their first bytes and/or
// their suffix), opens one and reads its header alone, says from that header
// what a decode at a given scale will hold in memory, and then decodes at
// that scale, into a picture no larger than asked for. ThumbUtil compares
// the estimate against the allocation limit before any decode, scales the
// result the rest of the way into the box, turns it upright and writes the
// PNG. A file none of ours recognises (JPEG, GIF, BMP, ...) goes to the
// framework's readers (frameworkreader.h). The table of readers is in
// imagereader.cpp: a new format is one file pair and one line there.

#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QSize>
#include <QString>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace Readers
{

// Why a file has no preview.
enum class Failure
{
    None,              // a preview was made (or only the device took none)
    NotAnImage,        // no reader recognises the content (or there is no file)
    Corrupt,           // recognised, but the decode failed or the file is cut
    TooLarge,          // the decode would need more than the readers' allocation limit
    EmptyBox,          // width or height is 0 or less
    UnsupportedLayout, // a TIFF whose samples no reader here takes
    Encrypted,         // a PDF that needs a password to be opened
    NoPage,            // a PDF without a page
    NoReader           // ours, but its reader's module is not installed
};

// A library's errors (level 0) and warnings (level 1) about the file read
// now, never to standard error.
using MessageSink = std::function<void(int level, const QString &text)>;

// The scale of one decode: the preview as stored (before it is turned
// upright), and the size the pipeline asks the reader to decode at (the
// source divided by the largest power of two that leaves twice the preview).
struct Scale
{
    QSize target;
    QSize reduced;
};

// One file opened by a reader: its header read, nothing decoded yet.
class File
{
public:
    virtual ~File() = default;

    enum class Header
    {
        Readable,          // read here
        Framework,         // a file of this kind the framework's reader takes instead
        Corrupt,           // the header is cut or wrong
        TooLarge,          // the header already says no decode fits
        UnsupportedLayout, // a layout no reader here takes
        Encrypted,         // locked by a password
        NoPage,            // a document without a page
        NotAnImage         // none of this reader's, and no other reader may have it
    };
    virtual Header header() const = 0;
    // As stored, before the orientation the pipeline applies.
    virtual QSize size() const = 0;
    virtual bool hasAlpha() const = 0;
    // The turn from the stored picture to the upright one, where the reader
    // knows it; none where the framework's reader reads it from the file.
    virtual std::optional<QImageIOHandler::Transformations> transformation() const
    {
        return std::nullopt;
    }
    // The preview's size in box, where the reader measures its picture
    // finer than whole pixels (a page in points: its sides rounded up from
    // the page's, as the reference renderers round them); invalid: the
    // pipeline's own from size().
    virtual QSize previewSize(const QSize &) const { return QSize(); }
    // Whether this reader reads at that scale better than the framework's
    // reader decoding the file whole (which needs a framework reader).
    virtual bool readsAt(const Scale &) const { return true; }
    // The bytes a read at scale holds besides the picture it returns; -1
    // when the header gives no size.
    virtual qint64 workingBytes(const Scale &scale) const = 0;
    // The picture, at most scale.reduced (or an embedded picture of at least
    // scale.target), 8-bit premultiplied ARGB with alpha, else RGB32; null
    // when the file is cut or corrupt. Once.
    virtual QImage read(const Scale &scale) = 0;
    // After a read that gave nothing: why (a reader that ran out of memory
    // says TooLarge).
    virtual Failure readFailure() const { return Failure::Corrupt; }
    // After read: what the render's debug line adds ("the embedded
    // thumbnail 320x240"); empty when there is nothing to say.
    virtual QString readNote() const { return QString(); }
};

// One registered reader.
struct Reader
{
    const char *name; // the format, as the README's table names it
    // The file's first bytes (at most headBytes; fewer when it is shorter)
    // and its suffix, lower case without the dot.
    bool (*recognises)(const QByteArray &head, const QString &suffix);
    // Null for a reader in a module: the module's open.
    std::unique_ptr<File> (*open)(const QString &path, const MessageSink &sink);
    // The module that holds the reader (readermodule.h), null when it is
    // linked in; and the suffixes its files go by ("heic heif avif"), for
    // the reason when the module is missing.
    const char *module = nullptr;
    const char *suffixes = nullptr;
};

constexpr qint64 headBytes = 512;

// The size to decode at for a preview of target: source divided by the
// largest power of two that leaves both sides at least twice those of
// target; source itself when no reduction qualifies.
inline QSize reducedSize(const QSize &source, const QSize &target)
{
    if (target.isEmpty() || source.isEmpty()) return source;
    int factor = 1;
    while (source.width() / (factor * 2) >= 2 * target.width() &&
           source.height() / (factor * 2) >= 2 * target.height())
        factor *= 2;
    return QSize(source.width() / factor, source.height() / factor);
}

// A vector document's side (points or pixels, as its reader counts) as
// whole pixels, rounded up as the reference renderers round it: never 0,
// and far below what an int holds (the render's scale is what counts).
inline int wholePixels(double side)
{
    return int(qBound(1.0, std::ceil(side - 1e-6), double(1 << 24)));
}

// Rows padded to 32 bits, as QImage lays them out.
inline qint64 imageBytes(const QSize &size, int bitsPerPixel)
{
    const qint64 row = (qint64(size.width()) * bitsPerPixel + 31) / 32 * 4;
    return row * size.height();
}

// An EXIF orientation (1 to 8) as the turn from the stored picture to the
// upright one, as the framework's readers turn it; none for any other value.
// Inline: the modules turn by it too.
inline QImageIOHandler::Transformations exifTransformation(int orientation)
{
    switch (orientation)
    {
    case 2:
        return QImageIOHandler::TransformationMirror;
    case 3:
        return QImageIOHandler::TransformationRotate180;
    case 4:
        return QImageIOHandler::TransformationFlip;
    case 5:
        return QImageIOHandler::TransformationFlipAndRotate90;
    case 6:
        return QImageIOHandler::TransformationRotate90;
    case 7:
        return QImageIOHandler::TransformationMirrorAndRotate90;
    case 8:
        return QImageIOHandler::TransformationRotate270;
    default:
        return QImageIOHandler::TransformationNone;
    }
}

// The first reader of the table that recognises the file; null when none
// does.
const Reader *readerFor(const QByteArray &head, const QString &suffix);

// The file opened by reader, its module loaded first where it has one;
// null when the module is missing, and missingKind (may be null) then
// names the file's kind for the reason: its suffix upper case when it is
// one of the reader's, else the reader's first ("HEIC").
std::unique_ptr<File> openWith(const Reader &reader, const QString &path, const QString &suffix,
                               const MessageSink &sink, QString *missingKind);

// The reason of a file whose reader's module is missing.
QString noReaderText(const QString &kind);

// Every row of the table, in its order.
std::span<const Reader> readerTable();

} // namespace Readers

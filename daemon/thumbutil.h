// Previews made with the framework's own image readers and PNG writer: load
// a printed file, shrink it into the configured native box and write it as
// PNG, in the daemon into a memory buffer that becomes the "thumb"
// attribute. Files whose extension an external converter claims go through
// ThumbPlugin instead; its output is read back through these routines.

#pragma once

#include <QImage>
#include <QString>

class QIODevice;

namespace ThumbUtil
{

// The image in the file, scaled down smoothly to the largest size that fits
// width by height with its aspect ratio kept (never enlarged). The format
// comes from the file's content, whatever its suffix. A null image when the
// file cannot be read, announces more pixels than the readers' allocation
// limit, or the box is empty (width or height 0 or less).
QImage loadScaledImage(const QString &path, int width, int height);

// Writes the image of loadScaledImage to device as PNG, opening the device
// for writing when it is not open yet, and closes it in every case (a
// QBuffer keeps its bytes). True when the PNG was written.
bool makeThumbnail(const QString &path, QIODevice *device, int width, int height);

// Why a preview was not made.
enum class Failure
{
    None,
    NotAnImage,
    Corrupt,
    TooLarge,
    EmptyBox
};
// The words for a failure, as the log line's reason ("not an image", ...).
QString failureText(Failure failure);
// makeThumbnail, telling why it failed (why may be null).
bool makeThumbnail(const QString &path, QIODevice *device, int width, int height, Failure *why);
// The memory the decode of the file into the box will need, from its header
// (with shrink-on-load); -1 when the header can't be read.
qint64 decodeBytes(const QString &path, int width, int height);

} // namespace ThumbUtil

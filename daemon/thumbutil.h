// Previews made with the image readers (readers/: ours, then the
// framework's) and the PNG writer of previewpng.h: load a printed file, shrink
// it into the configured native box and write it as an 8-bit PNG, in the daemon into a memory
// buffer that becomes the "thumb" attribute. Files whose extension an external converter claims go
// through ThumbPlugin instead; its output is read back through these routines. A render process
// sets QImageReader::setAllocationLimit to the memory it may use; a file whose decode would need
// more is refused before any pixel buffer exists, and decodeBytes tells beforehand what a file will
// need.

#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

#include "daemon/readers/imagereader.h"

class QIODevice;

namespace ThumbUtil
{

// Why a file has no preview (see readers/imagereader.h).
using Failure = Readers::Failure;

// The reason as the daemon's report words it: "not an image", "cut or
// corrupt", "too large", "empty box", "unsupported TIFF layout", "no reader
// installed" (PreviewFile::failureText names the kind); empty for None.
QString failureText(Failure failure);

// The image in the file, turned upright by its orientation (EXIF), scaled
// down smoothly to the largest size that fits width by height with its
// aspect ratio kept (never enlarged; a side that would round to 0 is 1
// pixel), as 8-bit RGB32, or ARGB32_Premultiplied where the source has
// alpha. The format comes from the file's content, whatever its suffix. A
// null image on failure, with the reason in why (may be null).
QImage loadScaledImage(const QString &path, int width, int height, Failure *why);
QImage loadScaledImage(const QString &path, int width, int height);

// Writes the image of loadScaledImage to device as PNG, opening the device
// for writing when it is not open yet, and closes it in every case (a
// QBuffer keeps its bytes). True when the PNG was written. why (may be null)
// gets the image's failure; it stays None when only the device failed.
bool makeThumbnail(const QString &path, QIODevice *device, int width, int height, Failure *why);
bool makeThumbnail(const QString &path, QIODevice *device, int width, int height);

// The bytes of memory a preview of the file into width by height will hold
// at its peak (the decoded buffers at the size the reader decodes at, the
// conversion to 8-bit and the preview), read from the header alone; -1 when
// the header gives no size, 0 for an empty box. Compared against
// QImageReader::allocationLimit() before every decode.
qint64 decodeBytes(const QString &path, int width, int height);

// From now on, what the image readers (the framework's and libtiff's) say
// while a PreviewFile with a message sink reads goes to that sink, not to
// standard error. For a process that reads files of others, once at start.
void routeReaderMessages();

// Runs read with what the image readers say going to sink, as while a
// PreviewFile with a message sink reads: for a read the caller drives
// itself, such as a converter's output read back.
void readWithMessages(const std::function<void(int level, const QString &text)> &sink,
                      const std::function<void()> &read);

// One file for decodeBytes and then makeThumbnail, as a render worker asks
// for both with its grant in between: the file is opened, its format found
// and its header read once, not once for each.
class PreviewFile
{
public:
    explicit PreviewFile(const QString &path);
    ~PreviewFile();
    PreviewFile(const PreviewFile &) = delete;
    PreviewFile &operator=(const PreviewFile &) = delete;

    // The readers' own errors (level 0) and warnings (level 1) about this
    // file go to sink instead of standard error; set before anything else.
    void setMessageSink(std::function<void(int level, const QString &text)> sink);

    // As decodeBytes and makeThumbnail of the file; makeThumbnail once.
    qint64 decodeBytes(int width, int height);
    bool makeThumbnail(QIODevice *device, int width, int height, Failure *why);
    // After makeThumbnail: what the reader adds about what it decoded (an
    // embedded thumbnail in place of the image), for the render's debug
    // line; empty when there is nothing to say.
    QString readNote() const;
    // The reason of a failure as failureText gives it, and for NoReader
    // with the file's kind: "no reader installed for HEIC files".
    QString failureText(Failure failure) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace ThumbUtil

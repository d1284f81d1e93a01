// HeifPreview: HEIF and AVIF files (HEVC or AV1 in the same container, a
// grid of tiles as phones store them) read through libheif. The primary
// image is decoded whole (neither codec decodes at a smaller size), as
// stored, to 8-bit RGB or RGBA, and fed row by row into a box reduction, so
// that only the decoded picture, never a copy of it, sits beside the
// reduced one. Its turns (irot, imir, read here from the meta box) are the
// preview's to apply, as an EXIF orientation is for the other readers: an
// EXIF orientation counts only for a file without irot and imir, since
// where both are present they say the same turn. A clean-aperture crop is
// not applied: the preview shows the whole coded picture. When the file
// holds a thumbnail at least as large as the preview, of the primary
// image's aspect ratio and turn, that is decoded instead. libheif's own
// limits are set before it reads the file; its errors go to a sink.

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

#include "daemon/readers/imagereader.h"

namespace HeifPreview
{

// level 0 for an error, 1 for a warning; text as "libheif: ...".
using MessageSink = Readers::MessageSink;

// The longest side of any image (or grid) libheif is let read: beyond what
// a phone or camera writes, and refused while the file is read, before any
// tile is decoded.
constexpr int mostSide = 16384;

// An ISO media file (an ftyp box first) of a HEIF or AVIF brand, or of any
// brand under the suffix heic, heif or avif.
bool recognises(const QByteArray &head, const QString &suffix);
std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink);

class File : public Readers::File
{
public:
    File(const QString &path, MessageSink sink);
    ~File() override;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    Header header() const override;
    // The primary image as stored (its ispe).
    QSize size() const override;
    bool hasAlpha() const override;
    // The primary image's irot and imir, or its EXIF orientation when it
    // has neither.
    std::optional<QImageIOHandler::Transformations> transformation() const override;
    qint64 workingBytes(const Readers::Scale &scale) const override;
    QImage read(const Readers::Scale &scale) override;
    Readers::Failure readFailure() const override;
    QString readNote() const override;

    // The size of the embedded picture a read at scale decodes: a thumbnail's
    // or the primary image's.
    QSize decodedSize(const Readers::Scale &scale) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace HeifPreview

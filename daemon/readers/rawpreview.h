// RawPreview: camera RAW files (DNG and the makers' own kinds, by suffix,
// each with the signature its kind starts with) read through LibRaw. The
// picture the camera embedded is the preview whenever it is at least the
// preview's size and of the picture's shape (the common case, and by far
// the fastest): a JPEG one decoded at a reduced scale by the framework's
// JPEG reader, a bitmap one as it is. Otherwise the raw data is decoded at
// half size (each 2x2 block of the sensor one pixel, no interpolation) and
// averaged down by whole boxes.
// The file's flip is left to the pipeline, which turns the small preview;
// LibRaw is told not to turn the picture itself.

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

#include "daemon/readers/imagereader.h"

namespace RawPreview
{

using MessageSink = Readers::MessageSink;

// A RAW suffix (dng, cr2, cr3, nef, arw, raf, orf, rw2, pef, srw) on a file
// that starts as that kind of file does (TIFF, or the ORF, RW2, RAF and CR3
// signatures): a JPEG or PNG under such a name is left to its own reader.
bool recognises(const QByteArray &head, const QString &suffix);
std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink);

class File : public Readers::File
{
public:
    explicit File(const QString &path, MessageSink sink = MessageSink());
    ~File() override;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    Header header() const override;
    // The picture LibRaw makes of the raw data, before its flip.
    QSize size() const override;
    bool hasAlpha() const override { return false; }
    std::optional<QImageIOHandler::Transformations> transformation() const override;
    qint64 workingBytes(const Readers::Scale &scale) const override;
    // The embedded picture (at least scale.target), or the half-size decode
    // averaged down to scale.reduced, as RGB32, as stored (not yet
    // upright); null when the file is cut or corrupt, or LibRaw runs out of
    // the memory it may use.
    QImage read(const Readers::Scale &scale) override;
    // "the embedded 1620x1080 preview decoded, not the 6000x4000 raw data",
    // or "the 6000x4000 raw data decoded at half size".
    QString readNote() const override;

    // Whether a read at scale takes the embedded picture.
    bool usesEmbedded(const Readers::Scale &scale) const;

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace RawPreview

// PngPreview: PNG files read through libpng row by row into a BoxReduction,
// so a large PNG never sits in memory decoded whole, whatever its layout:
// grey, grey with alpha, palette, RGB and RGBA of 1 to 16 bits, with or
// without a transparency chunk. libpng widens what is narrower than a byte
// and expands the palette, and rounds 16-bit samples to 8, row by row; the
// reduction sums the rows as libpng leaves them. An interlaced PNG comes as
// seven passes over the whole picture, so its reduction keeps the sums of
// every reduced row until the last pass (16 bytes a reduced pixel) rather
// than the decoded picture. libpng's errors and warnings go to a sink as
// the framework's PNG reader words them, never to standard error.

#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

#include "daemon/readers/imagereader.h"

namespace PngPreview
{

// level 0 for an error, 1 for a warning; text as "libpng error: ...".
using MessageSink = Readers::MessageSink;

// The PNG signature, as the framework's PNG reader tests it.
bool recognises(const QByteArray &head, const QString &suffix);
std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink);

class File : public Readers::File
{
public:
    File(const QString &path, MessageSink sink);
    ~File() override;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // libpng read the header and the chunks before the image data.
    bool isSupported() const;
    QSize size() const override;
    bool hasAlpha() const override;
    bool isInterlaced() const;
    // What a read into reduced holds besides the reduced picture: libpng's
    // rows and inflate state, and the reduction's sums.
    qint64 workingBytes(const QSize &reduced) const;
    // The picture as stored, reduced by a box filter to reduced, 8-bit
    // premultiplied ARGB with alpha, else RGB32; null when the file is cut
    // or corrupt. Once.
    QImage read(const QSize &reduced);

    // A header libpng refused is corrupt: the framework's reader, on the
    // same libpng, would only refuse it again and say so a second time.
    Header header() const override { return isSupported() ? Header::Readable : Header::Corrupt; }
    // An interlaced PNG's reduction keeps 16 bytes of sums for each reduced
    // pixel until its last pass: unless that is well under the 4 bytes a
    // source pixel the framework's reader decodes it at, that reader does.
    bool readsAt(const Readers::Scale &scale) const override;
    qint64 workingBytes(const Readers::Scale &scale) const override
    {
        return workingBytes(scale.reduced);
    }
    QImage read(const Readers::Scale &scale) override { return read(scale.reduced); }

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace PngPreview

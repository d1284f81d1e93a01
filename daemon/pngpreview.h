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

#include <functional>
#include <memory>

namespace PngPreview
{

// level 0 for an error, 1 for a warning; text as "libpng error: ...".
using MessageSink = std::function<void(int level, const QString &text)>;

class File
{
public:
    File(const QString &path, MessageSink sink);
    ~File();
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    // libpng read the header and the chunks before the image data.
    bool isSupported() const;
    QSize size() const;
    bool hasAlpha() const;
    bool isInterlaced() const;
    // What a read into reduced holds besides the reduced picture: libpng's
    // rows and inflate state, and the reduction's sums.
    qint64 workingBytes(const QSize &reduced) const;
    // The picture as stored, reduced by a box filter to reduced, 8-bit
    // premultiplied ARGB with alpha, else RGB32; null when the file is cut
    // or corrupt. Once.
    QImage read(const QSize &reduced);

private:
    struct State;
    std::unique_ptr<State> state;
};

} // namespace PngPreview

// Fuzz target for the daemon's own TIFF reader, which reads whatever a depot
// user submitted: any bytes, opened as a file, must give a layout without a
// crash or a leak; a file it takes must say what a read holds before the
// read (as the daemon asks before it grants the memory), and the read,
// given that much, must give a picture of exactly the size asked, in the
// format its alpha says, premultiplied (no channel above its alpha), or
// nothing for a cut or corrupt file. libtiff's messages reach the sink,
// never standard error.
//
// Input: the bytes of one file, so that any real file is a seed. Its length
// chooses the reduced size: 1 to 16 on the longer side (as a box of that
// size would take it), or the whole picture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QString>

#include <unistd.h>

#include "daemon/tiffpreview.h"
#include "fuzz/fuzzcheck.h"

namespace
{

// What a worker may be granted in the daemon's default budget, and a bound
// on the rows a read walks, so that one input is not minutes of decoding.
constexpr qint64 mostWorkingBytes = 64 * 1024 * 1024;
constexpr qint64 mostPixels = 1 << 22;

QString scratchPath()
{
    const char *folder = std::getenv("TMPDIR");
    return QString::fromLocal8Bit(folder && *folder ? folder : "/tmp") +
           QStringLiteral("/tiffpreview_fuzz.%1.tif").arg(::getpid());
}

QSize reducedSize(const QSize &source, int longest)
{
    if (source.width() <= longest && source.height() <= longest) return source;
    const qint64 w = source.width(), h = source.height();
    if (w >= h) return QSize(longest, int(qMax<qint64>(1, h * longest / w)));
    return QSize(int(qMax<qint64>(1, w * longest / h)), longest);
}

// Premultiplied: no channel above its alpha; opaque where there is none.
void checkPixels(const QImage &image, bool alpha)
{
    for (int y = 0; y < image.height(); ++y)
    {
        const auto *row = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
        {
            const quint32 p = row[x];
            const quint32 a = p >> 24;
            Check(alpha || a == 0xff);
            Check(((p >> 16) & 0xff) <= a && ((p >> 8) & 0xff) <= a && (p & 0xff) <= a);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // As a worker holds the readers before a grant; libtiff's allocations
    // are bound by it.
    QImageReader::setAllocationLimit(int(mostWorkingBytes >> 20));
    // Messages of libtiff's process-wide handlers are dropped, as the
    // daemon routes them to its log.
    TiffPreview::routeLibraryMessages([](int, const QString &) { return true; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = scratchPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        if (file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    TiffPreview::File tiff(path,
                           [](int level, const QString &) { Check(level == 0 || level == 1); });
    if (tiff.layout() != TiffPreview::File::Layout::Supported)
    {
        Check(tiff.workingBytes(QSize(1, 1)) == -1);
        Check(tiff.read(QSize(1, 1)).isNull());
        return 0;
    }
    const QSize source = tiff.size();
    Check(source.width() > 0 && source.height() > 0);
    const int longest = int(size % 17);
    const QSize reduced = longest == 0 ? source : reducedSize(source, longest);
    const qint64 working = tiff.workingBytes(reduced);
    Check(working >= 0);
    if (working > mostWorkingBytes || qint64(source.width()) * source.height() > mostPixels)
        return 0;
    const QImage image = tiff.read(reduced);
    if (image.isNull()) return 0;
    Check(image.size() == reduced);
    Check(image.format() ==
          (tiff.hasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    checkPixels(image, tiff.hasAlpha());
    return 0;
}

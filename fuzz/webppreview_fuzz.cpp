// Fuzz target for the daemon's own WebP reader, which reads whatever a depot
// user submitted: any bytes, opened as a file, must be taken or not without
// a crash or a leak; a file it takes must say what a decode holds before the
// decode (as the daemon asks before it grants the memory), and the decode
// must give a picture of exactly the size asked, in the format its alpha
// says, premultiplied (no channel above its alpha) or opaque, or nothing
// for a cut or corrupt file.
//
// Input: the bytes of one file, so that any real file is a seed. Its length
// chooses the reduced size: 1 to 16 on the longer side (as a box of that
// size would take it), or the whole picture.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QFile>
#include <QImage>
#include <QString>

#include <unistd.h>

#include "daemon/webppreview.h"
#include "fuzz/fuzzcheck.h"

namespace
{

// What a worker may be granted in the daemon's default budget, and a bound
// on the picture, so that one input is not seconds of decoding.
constexpr qint64 mostWorkingBytes = 64 * 1024 * 1024;
constexpr qint64 mostPixels = 1 << 22;

QString scratchPath()
{
    const char *folder = std::getenv("TMPDIR");
    return QString::fromLocal8Bit(folder && *folder ? folder : "/tmp") +
           QStringLiteral("/webppreview_fuzz.%1.webp").arg(::getpid());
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = scratchPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        if (file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            std::abort();
    }
    WebpPreview::File webp(path);
    if (!webp.isSupported())
    {
        Check(webp.size().isEmpty());
        Check(webp.workingBytes(QSize(1, 1)) == -1);
        Check(webp.read(QSize(1, 1)).isNull());
        return 0;
    }
    const QSize source = webp.size();
    Check(source.width() > 0 && source.height() > 0);
    const int longest = int(size % 17);
    const QSize reduced = longest == 0 ? source : reducedSize(source, longest);
    const qint64 working = webp.workingBytes(reduced);
    Check(working >= 0);
    if (working > mostWorkingBytes || qint64(source.width()) * source.height() > mostPixels)
        return 0;
    const QImage image = webp.read(reduced);
    if (image.isNull()) return 0;
    Check(image.size() == reduced);
    Check(image.format() ==
          (webp.hasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    checkPixels(image, webp.hasAlpha());
    return 0;
}

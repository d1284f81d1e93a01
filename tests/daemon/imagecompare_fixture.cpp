// The preview comparison of the daemon tests (see imagecompare_fixture.h).

#include "imagecompare_fixture.h"

#include <QList>

#include <cmath>

#include "tools_fixture.h"

namespace DaemonTest
{

// Raw RGBA output carries no dimensions, so identify supplies them first; the fields are set only
// once both tools succeed.
Rgba readRgba(const QString &file)
{
    Rgba image;
    QByteArray size;
    if (runTool("identify", {"-format", "%w %h", file}, &size) != 0) return image;
    const QList<QByteArray> sides = size.trimmed().split(' ');
    // Several frames give more than two pieces here, so such a file is refused.
    if (sides.size() != 2) return image;
    QByteArray pixels;
    if (runTool("convert", {file, "-depth", "8", "rgba:-"}, &pixels) != 0) return image;
    image.size = QSize(sides[0].toInt(), sides[1].toInt());
    image.pixels = pixels;
    return image;
}

double rmse(const Rgba &a, const Rgba &b)
{
    if (a.size != b.size) return 1;
    const qsizetype count = qsizetype(a.size.width()) * a.size.height();
    // Two failed reads have equal default sizes of -1 by -1, whose product is 1; the byte check
    // then rejects them, and it keeps the loop within both buffers.
    if (count == 0 || a.pixels.size() != count * 4 || b.pixels.size() != count * 4) return 1;
    const auto *p = reinterpret_cast<const uchar *>(a.pixels.constData());
    const auto *q = reinterpret_cast<const uchar *>(b.pixels.constData());
    double sum = 0;
    for (qsizetype i = 0; i < count * 4; i += 4)
    {
        const double alphaP = p[i + 3] / 255.0, alphaQ = q[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c)
        {
            // Opaque pure red against full transparency gives squares of 1 here and 1 for alpha:
            // sqrt(2/4), about 0.71.
            const double d = (p[i + c] * alphaP - q[i + c] * alphaQ) / 255.0;
            sum += d * d;
        }
        sum += (alphaP - alphaQ) * (alphaP - alphaQ);
    }
    return std::sqrt(sum / double(count * 4));
}

bool referenceThumbnail(const QString &file, const QSize &box, const QString &out)
{
    // The png: prefix fixes the format whatever suffix the output has.
    return magick({file, "-thumbnail", QStringLiteral("%1x%2>").arg(box.width()).arg(box.height()),
                   "png:" + out});
}

} // namespace DaemonTest

// The checks the fuzz targets of the daemon's own image readers share: the
// input written to a scratch file (the readers open files), and what a
// reader that takes the file must give: the memory a read holds said before
// the read (as the daemon asks before it grants it), then a picture of
// exactly the size asked, in the format its alpha says, premultiplied (no
// channel above its alpha) or opaque, or nothing for a cut or corrupt file.
// The input's length chooses the reduced size: 1 to 16 on the longer side
// (as a box of that size would take it), or the whole picture.

#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QFile>
#include <QImage>
#include <QSize>
#include <QString>

#include <unistd.h>

#include "fuzz/fuzzcheck.h"

namespace previewcheck
{

// What a worker may be granted in the daemon's default budget, and a bound
// on the picture a read walks, so that one input is not minutes of decoding.
constexpr qint64 mostWorkingBytes = 64 * 1024 * 1024;
constexpr qint64 mostPixels = 1 << 22;

// A file of this process's own in TMPDIR, named by name and suffix.
inline QString scratchPath(const char *name, const char *suffix)
{
    const char *folder = std::getenv("TMPDIR");
    return QString::fromLocal8Bit(folder && *folder ? folder : "/tmp") +
           QStringLiteral("/%1.%2.%3")
               .arg(QLatin1String(name))
               .arg(::getpid())
               .arg(QLatin1String(suffix));
}

// The input as the whole of the file at path.
inline void writeScratch(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    if (file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
}

inline QSize reducedSize(const QSize &source, int longest)
{
    if (source.width() <= longest && source.height() <= longest) return source;
    const qint64 w = source.width(), h = source.height();
    if (w >= h) return QSize(longest, int(qMax<qint64>(1, h * longest / w)));
    return QSize(int(qMax<qint64>(1, w * longest / h)), longest);
}

// Premultiplied: no channel above its alpha; opaque where there is none.
inline void checkPixels(const QImage &image, bool alpha)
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

// A file the reader took, read at the size the input's length chooses
// (size()/hasAlpha()/workingBytes()/read() of either reader's File).
template <typename File> void checkRead(File &file, size_t inputSize)
{
    const QSize source = file.size();
    Check(source.width() > 0 && source.height() > 0);
    const int longest = int(inputSize % 17);
    const QSize reduced = longest == 0 ? source : reducedSize(source, longest);
    const qint64 working = file.workingBytes(reduced);
    Check(working >= 0);
    if (working > mostWorkingBytes || qint64(source.width()) * source.height() > mostPixels) return;
    const QImage image = file.read(reduced);
    if (image.isNull()) return;
    Check(image.size() == reduced);
    Check(image.format() ==
          (file.hasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32));
    checkPixels(image, file.hasAlpha());
}

} // namespace previewcheck

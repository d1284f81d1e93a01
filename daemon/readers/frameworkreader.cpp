// FrameworkReader (see frameworkreader.h).

#include "daemon/readers/frameworkreader.h"

#include <QFile>

#include <cmath>
#include <cstdio>

namespace FrameworkReader
{

namespace
{

int bitsPerPixel(QImage::Format format)
{
    // The readers that don't tell beforehand (GIF, WebP) decode to 32 bits.
    if (format == QImage::Format_Invalid) return 32;
    return QImage::toPixelFormat(format).bitsPerPixel();
}

// libjpeg decodes at n/8 of the size (n from 1 to 8) that leaves at least
// the size asked for, as the JPEG reader computes it; the reader then scales
// the rest of the way into a second buffer.
QSize jpegOutputSize(const QSize &source, const QSize &scaled)
{
    const double factor =
        qMin(double(source.width()) / scaled.width(), double(source.height()) / scaled.height());
    const qint64 eighths = qBound(1, int(std::ceil(8 / factor)), 8);
    return QSize(int((source.width() * eighths + 7) / 8), int((source.height() * eighths + 7) / 8));
}

// While a read runs: whether the reader gave up for lack of memory, at its
// allocation limit or a codec's own (libjpeg: "Insufficient memory", or
// "Backing store not supported" past its memory limit; "out of memory"
// elsewhere). The readers tell that only through a warning, which goes on
// to the handler installed before. A worker decodes one file at a time.
class AllocationLimitWatch
{
public:
    AllocationLimitWatch()
    {
        refused = false;
        previous = qInstallMessageHandler(&notice);
    }
    ~AllocationLimitWatch() { qInstallMessageHandler(previous); }
    AllocationLimitWatch(const AllocationLimitWatch &) = delete;
    AllocationLimitWatch &operator=(const AllocationLimitWatch &) = delete;

    bool wasRefused() const { return refused; }

private:
    static void notice(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        for (const char *sign : {"exceeds the current allocation limit", "Insufficient memory",
                                 "Backing store not supported", "out of memory"})
            if (text.contains(QLatin1String(sign), Qt::CaseInsensitive)) refused = true;
        if (previous)
            previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n",
                         qFormatLogMessage(type, context, text).toLocal8Bit().constData());
    }

    static inline bool refused = false;
    static inline QtMessageHandler previous = nullptr;
};

} // namespace

qint64 decodeBytes(QImageReader &reader, const QString &path, const QSize &source,
                   const Readers::Scale &scale, bool shrink, QSize *scaledDecode)
{
    const int bits = bitsPerPixel(reader.imageFormat());
    // Only JPEG's reader decodes fewer pixels when asked for a smaller size.
    const bool jpeg = reader.format() == "jpeg";
    QSize decoded = source;
    qint64 bytes = 0;
    if (shrink && jpeg && scale.target != source && scale.reduced != source)
    {
        *scaledDecode = scale.reduced;
        decoded = scale.reduced;
        const QSize output = jpegOutputSize(source, scale.reduced);
        if (output != scale.reduced) bytes += Readers::imageBytes(output, bits);
    }
    bytes += Readers::imageBytes(decoded, bits);
    // Formats of 32 bits or more convert to 8-bit in place; narrower ones
    // (palette, grayscale, 24-bit) into a copy.
    if (bits < 32) bytes += Readers::imageBytes(decoded, 32);
    if (jpeg) bytes += progressiveJpegBytes(path);
    return bytes;
}

QImage read(QImageReader &reader, Readers::Failure *why)
{
    const AllocationLimitWatch watch;
    QImage image = reader.read();
    if (image.isNull() && why)
        *why = watch.wasRefused() ? Readers::Failure::TooLarge : Readers::Failure::Corrupt;
    return image;
}

qint64 progressiveJpegBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(2) != "\xff\xd8") return 0;
    // The segments before the first scan, up to the frame header.
    for (int segment = 0; segment < 1000; ++segment)
    {
        char byte = 0;
        if (!file.getChar(&byte)) return 0;
        if (uchar(byte) != 0xff) continue;
        uchar marker = 0xff;
        while (marker == 0xff)
        {
            if (!file.getChar(&byte)) return 0;
            marker = uchar(byte);
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue; // no length
        if (marker == 0xd9 || marker == 0xda) return 0;                     // no frame header
        const QByteArray length = file.read(2);
        if (length.size() != 2) return 0;
        const int size = (uchar(length[0]) << 8 | uchar(length[1])) - 2;
        if (size < 0) return 0;
        const bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (!frame)
        {
            if (!file.seek(file.pos() + size)) return 0;
            continue;
        }
        const bool progressive =
            marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
        const QByteArray header = file.read(size);
        if (!progressive || header.size() < 6) return 0;
        const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
        const qint64 height = bytes[1] << 8 | bytes[2];
        const qint64 width = bytes[3] << 8 | bytes[4];
        const int components = bytes[5];
        if (header.size() < 6 + 3 * components) return 0;
        int hMax = 1, vMax = 1;
        for (int c = 0; c < components; ++c)
        {
            hMax = qMax(hMax, bytes[7 + 3 * c] >> 4);
            vMax = qMax(vMax, bytes[7 + 3 * c] & 15);
        }
        // The decoder keeps every 8x8 block of 64 16-bit coefficients of each
        // component, rows and columns rounded up to its sampling factors.
        qint64 total = 0;
        for (int c = 0; c < components; ++c)
        {
            const int h = qMax(1, bytes[7 + 3 * c] >> 4);
            const int v = qMax(1, bytes[7 + 3 * c] & 15);
            const qint64 across = ((width * h + hMax - 1) / hMax + 7) / 8;
            const qint64 down = ((height * v + vMax - 1) / vMax + 7) / 8;
            total += (across + h - 1) / h * h * ((down + v - 1) / v * v) * 64 * 2;
        }
        return total;
    }
    return 0;
}

} // namespace FrameworkReader

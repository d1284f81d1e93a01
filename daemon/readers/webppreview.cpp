// WebpPreview (see webppreview.h). The file is mapped, not read: libwebp
// wants the whole bitstream, and mapped pages are the file's own. The
// decode writes into the QImage's own buffer in the byte order QImage keeps
// 32-bit pixels in (BGRA on this little-endian platform; premultiplied when
// there is alpha). What libwebp holds: for a lossy picture a few rows of
// macroblocks (and the whole alpha plane when there is one), for a lossless
// one the whole picture in ARGB, which that format needs to decode.

#include "daemon/readers/webppreview.h"

#include <QFile>

#include <webp/decode.h>

namespace WebpPreview
{

namespace
{

QString statusText(VP8StatusCode status)
{
    switch (status)
    {
    case VP8_STATUS_OUT_OF_MEMORY:
        return QStringLiteral("out of memory");
    case VP8_STATUS_INVALID_PARAM:
        return QStringLiteral("invalid parameter");
    case VP8_STATUS_BITSTREAM_ERROR:
        return QStringLiteral("the bitstream is corrupt");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return QStringLiteral("a feature it does not support");
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return QStringLiteral("the data ends early (the file is cut)");
    default:
        return QStringLiteral("status %1").arg(int(status));
    }
}

} // namespace

struct File::State
{
    QFile file;
    MessageSink sink;
    const uchar *data = nullptr;
    qint64 length = 0;
    bool supported = false;
    WebPBitstreamFeatures features = {};

    void open()
    {
        if (!file.open(QIODevice::ReadOnly)) return;
        length = file.size();
        if (length < 12) return;
        data = file.map(0, length);
        if (!data) return;
        if (WebPGetFeatures(data, size_t(length), &features) != VP8_STATUS_OK) return;
        supported = !features.has_animation && features.width > 0 && features.height > 0;
    }
};

bool recognises(const QByteArray &head, const QString &)
{
    return head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP";
}

std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink)
{
    return std::make_unique<File>(path, sink);
}

File::File(const QString &path, MessageSink sink) : state(std::make_unique<State>())
{
    state->file.setFileName(path);
    state->sink = std::move(sink);
    state->open();
}

File::~File() = default;

bool File::isSupported() const
{
    return state->supported;
}

QSize File::size() const
{
    return state->supported ? QSize(state->features.width, state->features.height) : QSize();
}

bool File::hasAlpha() const
{
    return state->supported && state->features.has_alpha;
}

qint64 File::workingBytes(const QSize &reduced) const
{
    if (!state->supported) return -1;
    const qint64 width = state->features.width;
    const qint64 height = state->features.height;
    // The mapped file, and the scaler's rows (four planes of 32-bit sums,
    // two rows each, at both widths).
    qint64 bytes = state->length + 32 * (width + reduced.width());
    if (state->features.format == 2)
        bytes += width * height * 4 + width * 17 * 4; // lossless: whole, and its row cache
    else
    {
        bytes += width * 96; // lossy: rows of macroblocks in YUV, their filters and modes
        if (state->features.has_alpha) bytes += width * height; // the alpha plane
    }
    return bytes;
}

QImage File::read(const QSize &reduced)
{
    if (!state->supported || reduced.isEmpty()) return QImage();
    QImage image(reduced, hasAlpha() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.isNull()) return QImage();
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return QImage();
    config.options.use_threads = 0;
    if (reduced != size())
    {
        config.options.use_scaling = 1;
        config.options.scaled_width = reduced.width();
        config.options.scaled_height = reduced.height();
    }
    config.output.colorspace = hasAlpha() ? MODE_bgrA : MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.width = reduced.width();
    config.output.height = reduced.height();
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(state->data, size_t(state->length), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
    {
        if (state->sink)
            state->sink(0, QStringLiteral("libwebp: the decode failed: ") + statusText(status));
        return QImage();
    }
    // A lossy picture without alpha comes out opaque, but a lossless one
    // whose header says it has none keeps whatever alpha its pixels carry:
    // RGB32 wants 0xff in the fourth byte.
    if (!hasAlpha())
        for (int y = 0; y < image.height(); ++y)
        {
            auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] |= 0xff000000u;
        }
    return image;
}

} // namespace WebpPreview

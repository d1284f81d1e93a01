// JxlPreview (see jxlpreview.h). The file is mapped, not read: libjxl takes
// its input whole, and mapped pages are the file's own. The header is read
// by a decoder that asks for the basic information only and stops there, so
// the estimate comes before any pixel. The decode runs without a parallel
// runner (the workers are the parallelism) and keeps the orientation, so
// the rows come as stored, 8-bit RGB or straight RGBA, multiplied by their
// alpha here before they are summed.
//
// libjxl 0.7 gives no decode at a reduced size: its DC image event is gone
// and a flush at the DC step renders the upsampled picture at full size, at
// the cost of the whole decode. The frame goes into one 8-bit buffer of
// ours: handed over row by row instead (its output callback), libjxl keeps
// a whole frame of floats of its own for it, twice the memory. Nor does it
// allocate its frames through the memory manager a decoder may be given
// (only a few kB of its own state go there), so the grant holds it through
// the estimate, measured on its decodes: up to 16 bytes a pixel for the
// colour (a lossless file's three planes of 32-bit integers; a lossy one
// needs half that) and 40 more for each extra channel (alpha in a lossy
// file; a lossless one needs far less), and the worker's address-space
// limit beyond that.

#include "daemon/readers/jxlpreview.h"

#include <QFile>

#include <jxl/decode.h>

#include <vector>

#include "daemon/readers/boxreduction.h"

namespace JxlPreview
{

namespace
{

// Beyond this many pixels no decode fits any budget: the estimate is not
// even worked out (it would overflow).
constexpr qint64 mostPixels = qint64(1) << 36;

constexpr qint64 colourBytesPerPixel = 16;
constexpr qint64 extraChannelBytesPerPixel = 40;

struct DecoderDeleter
{
    void operator()(JxlDecoder *decoder) const { JxlDecoderDestroy(decoder); }
};
using Decoder = std::unique_ptr<JxlDecoder, DecoderDeleter>;

} // namespace

struct File::State
{
    QFile file;
    MessageSink sink;
    const uchar *data = nullptr;
    qint64 length = 0;
    Header header = Header::Corrupt;
    JxlBasicInfo info = {};

    void say(const QString &text) const
    {
        if (sink) sink(0, QStringLiteral("libjxl: ") + text);
    }

    Decoder decoder(int events) const
    {
        Decoder decoder(JxlDecoderCreate(nullptr));
        if (!decoder) return decoder;
        if (JxlDecoderSubscribeEvents(decoder.get(), events) != JXL_DEC_SUCCESS ||
            JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
            JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
            JxlDecoderSetInput(decoder.get(), data, size_t(length)) != JXL_DEC_SUCCESS)
            return Decoder();
        // The input is left open: a file that ends early then asks for
        // more, which says it is cut.
        return decoder;
    }

    void open()
    {
        if (!file.open(QIODevice::ReadOnly)) return;
        length = file.size();
        if (length <= 0) return;
        data = file.map(0, length);
        if (!data) return;
        const Decoder reader = decoder(JXL_DEC_BASIC_INFO);
        if (!reader) return;
        if (JxlDecoderProcessInput(reader.get()) != JXL_DEC_BASIC_INFO ||
            JxlDecoderGetBasicInfo(reader.get(), &info) != JXL_DEC_SUCCESS)
        {
            say(QStringLiteral("the header is cut or corrupt"));
            return;
        }
        if (info.xsize == 0 || info.ysize == 0 || info.xsize > uint32_t(INT32_MAX) ||
            info.ysize > uint32_t(INT32_MAX))
        {
            say(QStringLiteral("the header gives no size"));
            return;
        }
        header = qint64(info.xsize) * info.ysize > mostPixels ? Header::TooLarge : Header::Readable;
    }
};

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

File::Header File::header() const
{
    return state->header;
}

QSize File::size() const
{
    if (state->header != Header::Readable) return QSize();
    return QSize(int(state->info.xsize), int(state->info.ysize));
}

bool File::hasAlpha() const
{
    return state->header == Header::Readable && state->info.alpha_bits > 0;
}

std::optional<QImageIOHandler::Transformations> File::transformation() const
{
    if (state->header != Header::Readable) return std::nullopt;
    // The codestream numbers its orientation as EXIF does.
    return Readers::exifTransformation(int(state->info.orientation));
}

qint64 File::decoderBytes() const
{
    if (state->header != Header::Readable) return -1;
    const qint64 pixels = qint64(state->info.xsize) * state->info.ysize;
    return pixels *
           (colourBytesPerPixel + extraChannelBytesPerPixel * state->info.num_extra_channels);
}

qint64 File::workingBytes(const Readers::Scale &scale) const
{
    if (state->header != Header::Readable || scale.reduced.isEmpty()) return -1;
    const QSize source = size();
    // The mapped file, libjxl's own, the decoded frame in 8-bit samples and
    // the sums of the reduction.
    const qint64 frame = qint64(source.width()) * source.height() * (hasAlpha() ? 4 : 3);
    return state->length + decoderBytes() + frame +
           BoxReduction::workingBytes(source, scale.reduced, 1);
}

QImage File::read(const Readers::Scale &scale)
{
    const QSize source = size();
    if (state->header != Header::Readable || scale.reduced.isEmpty() ||
        scale.reduced.width() > source.width() || scale.reduced.height() > source.height())
        return QImage();
    const bool alpha = hasAlpha();
    const auto samples = alpha ? BoxReduction::Samples::Rgba : BoxReduction::Samples::Rgb;
    const JxlPixelFormat format{alpha ? 4u : 3u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    const Decoder decoder = state->decoder(JXL_DEC_FULL_IMAGE);
    if (!decoder) return QImage();
    std::vector<uchar> frame;
    for (;;)
    {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER && frame.empty())
        {
            size_t bytes = 0;
            if (JxlDecoderImageOutBufferSize(decoder.get(), &format, &bytes) != JXL_DEC_SUCCESS ||
                bytes != size_t(source.width()) * size_t(source.height()) * format.num_channels)
            {
                state->say(QStringLiteral("the decode failed: no output for its pixel format"));
                return QImage();
            }
            frame.resize(bytes);
            if (JxlDecoderSetImageOutBuffer(decoder.get(), &format, frame.data(), bytes) !=
                JXL_DEC_SUCCESS)
                return QImage();
            continue;
        }
        // The first frame is the picture (an animation's, coalesced).
        if (status == JXL_DEC_FULL_IMAGE && !frame.empty()) break;
        if (status == JXL_DEC_NEED_MORE_INPUT || status == JXL_DEC_SUCCESS)
            state->say(QStringLiteral("the decode failed: the data ends early (the file is cut)"));
        else
            state->say(QStringLiteral("the decode failed: the codestream is corrupt"));
        return QImage();
    }
    BoxReduction reduction(source, scale.reduced, 1, alpha, samples);
    if (reduction.isNull()) return QImage();
    const size_t rowBytes = size_t(source.width()) * format.num_channels;
    for (int y = 0; y < source.height(); ++y)
    {
        uchar *row = frame.data() + size_t(y) * rowBytes;
        BoxReduction::premultiply(samples, row, source.width());
        reduction.add(y, 0, row, source.width());
        reduction.finishRowsAbove(y + 1);
    }
    return reduction.take();
}

} // namespace JxlPreview

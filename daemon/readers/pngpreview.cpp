// PngPreview (see pngpreview.h). The file is read through a QFile handed to
// libpng as its input, so the path is opened the way every other reader
// opens it. libpng reports an error by calling its error function, which
// must not return: ours hands the text on and jumps back to the setjmp of
// the libpng call, and no C++ object lives across such a call, so the jump
// skips no destructor. zlib's Adler-32 check of the image data stays on:
// skipping it saves some 4% of a large PNG's render, and the render is
// within a few percent of a bare decode with it, while without it a stream
// made wrong inside chunks whose CRCs are right would give a preview where
// the framework's reader gives none. The row buffer is libpng's output itself: the
// reduction takes grey, grey and alpha, RGB and RGBA rows as they come, so
// the only conversion of our own is premultiplying alpha.

#include "daemon/readers/pngpreview.h"

#include <QColorSpace>
#include <QFile>

#include <png.h>

#include <csetjmp>
#include <vector>

#include "daemon/readers/boxreduction.h"

namespace PngPreview
{

namespace
{

// zlib's inflate state and window, libpng's buffer of compressed bytes and
// the file's own buffer: bounded, whatever the picture.
constexpr qint64 inflateBytes = 64 * 1024;

} // namespace

struct File::State
{
    QFile file;
    MessageSink sink;
    png_structp png = nullptr;
    png_infop info = nullptr;
    bool supported = false;
    bool readDone = false;
    QSize size;
    bool alpha = false;
    bool interlaced = false;
    int channels = 0;      // per pixel as libpng hands rows over
    qint64 libraryRow = 0; // each of libpng's two row buffers
    qint64 rowBytes = 0;   // one row as handed over
    QColorSpace colourSpace;

    ~State()
    {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }

    void say(int level, const char *kind, const char *text) const
    {
        if (sink) sink(level, QString::fromLatin1(kind) + QString::fromUtf8(text ? text : ""));
    }

    static void error(png_structp png, png_const_charp text)
    {
        static_cast<const State *>(png_get_error_ptr(png))->say(0, "libpng error: ", text);
        png_longjmp(png, 1);
    }

    static void warning(png_structp png, png_const_charp text)
    {
        static_cast<const State *>(png_get_error_ptr(png))->say(1, "libpng warning: ", text);
    }

    static void readData(png_structp png, png_bytep data, size_t length)
    {
        QFile &file = static_cast<State *>(png_get_io_ptr(png))->file;
        while (length > 0)
        {
            const qint64 got = file.read(reinterpret_cast<char *>(data), qint64(length));
            // The framework's PNG reader words a short read so.
            if (got <= 0) png_error(png, "Read Error");
            data += got;
            length -= size_t(got);
        }
    }

    void open()
    {
        if (!file.open(QIODevice::ReadOnly)) return;
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &State::error, &State::warning);
        if (!png) return;
        info = png_create_info_struct(png);
        if (!info) return;
        supported = readHeader();
        if (supported) colourSpace = readColourSpace();
    }

    // The chunks before the image data, and the conversions each row gets.
    bool readHeader()
    {
        if (setjmp(png_jmpbuf(png))) return false;
        png_set_read_fn(png, this, &State::readData);
        png_read_info(png, info);
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        if (width == 0 || height == 0 || width > png_uint_32(INT_MAX) ||
            height > png_uint_32(INT_MAX))
            return false;
        const int depth = png_get_bit_depth(png, info);
        const int type = png_get_color_type(png, info);
        const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        // libpng's two row buffers hold a pixel at its widest on the way:
        // as stored, or expanded (before 16 bits are rounded to 8).
        qint64 widest = qint64(png_get_channels(png, info)) * depth;
        if (type == PNG_COLOR_TYPE_PALETTE)
            widest = qMax<qint64>(widest, transparency ? 32 : 24);
        else if (transparency)
            widest = qMax<qint64>(widest, qint64(png_get_channels(png, info) + 1) * qMax(depth, 8));
        else if (depth < 8)
            widest = 8;
        libraryRow = (qint64(width) * widest + 7) / 8 + 64;

        if (depth == 16) png_set_scale_16(png);
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if ((type & PNG_COLOR_MASK_COLOR) == 0 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (transparency) png_set_tRNS_to_alpha(png);
        png_read_update_info(png, info);

        size = QSize(int(width), int(height));
        channels = png_get_channels(png, info);
        alpha = channels == 2 || channels == 4;
        interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
        rowBytes = qint64(png_get_rowbytes(png, info));
        return png_get_bit_depth(png, info) == 8 && channels >= 1 && channels <= 4 &&
               rowBytes == qint64(width) * channels;
    }

    // As the framework's PNG reader tells it: an embedded profile, else the
    // sRGB chunk, else a gamma on sRGB primaries.
    QColorSpace readColourSpace() const
    {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile &&
            length > 0)
        {
            const QColorSpace space = QColorSpace::fromIccProfile(
                QByteArray(reinterpret_cast<const char *>(profile), qsizetype(length)));
            if (space.isValid()) return space;
        }
        int intent = 0;
        if (png_get_sRGB(png, info, &intent)) return QColorSpace(QColorSpace::SRgb);
        double gamma = 0;
        if (png_get_gAMA(png, info, &gamma) && gamma > 0)
            return QColorSpace(QColorSpace::Primaries::SRgb, float(1 / gamma));
        return QColorSpace();
    }

    BoxReduction::Samples samples() const
    {
        switch (channels)
        {
        case 1:
            return BoxReduction::Samples::Grey;
        case 2:
            return BoxReduction::Samples::GreyAlpha;
        case 3:
            return BoxReduction::Samples::Rgb;
        default:
            return BoxReduction::Samples::Rgba;
        }
    }

    // Every row into the reduction: row after row, or the seven passes of
    // an interlaced picture, each pass's pixels spaced over the picture.
    bool decodeRows(BoxReduction &reduction, uchar *row)
    {
        if (setjmp(png_jmpbuf(png))) return false;
        const BoxReduction::Samples kind = samples();
        if (!interlaced)
        {
            for (int y = 0; y < size.height(); ++y)
            {
                png_read_row(png, row, nullptr);
                if (alpha) BoxReduction::premultiply(kind, row, size.width());
                reduction.add(y, 0, row, size.width());
                reduction.finishRowsAbove(y + 1);
            }
            return true;
        }
        const png_uint_32 width = png_uint_32(size.width()), height = png_uint_32(size.height());
        for (int pass = 0; pass < 7; ++pass)
        {
            // libpng skips the passes that hold no pixel.
            const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
            const png_uint_32 columns = PNG_PASS_COLS(width, pass);
            if (rows == 0 || columns == 0) continue;
            for (png_uint_32 r = 0; r < rows; ++r)
            {
                png_read_row(png, row, nullptr);
                if (alpha) BoxReduction::premultiply(kind, row, int(columns));
                const png_uint_32 y = PNG_PASS_START_ROW(pass) + (r << PNG_PASS_ROW_SHIFT(pass));
                reduction.addSpaced(int(y), int(PNG_PASS_START_COL(pass)),
                                    1 << PNG_PASS_COL_SHIFT(pass), row, int(columns));
            }
        }
        return true;
    }
};

bool recognises(const QByteArray &head, const QString &)
{
    return head.startsWith("\x89PNG\r\n\x1a\n");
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
    return state->supported ? state->size : QSize();
}

bool File::hasAlpha() const
{
    return state->alpha;
}

bool File::isInterlaced() const
{
    return state->interlaced;
}

qint64 File::workingBytes(const QSize &reduced) const
{
    if (!state->supported) return -1;
    const int bandRows = state->interlaced ? state->size.height() : 1;
    return 2 * state->libraryRow + state->rowBytes + inflateBytes +
           BoxReduction::workingBytes(state->size, reduced, bandRows);
}

bool File::readsAt(const Readers::Scale &scale) const
{
    return !state->interlaced || 5 * qint64(scale.reduced.width()) * scale.reduced.height() <
                                     qint64(state->size.width()) * state->size.height();
}

QImage File::read(const QSize &reduced)
{
    if (!state->supported || state->readDone) return QImage();
    state->readDone = true;
    const int bandRows = state->interlaced ? state->size.height() : 1;
    BoxReduction reduction(state->size, reduced, bandRows, state->alpha, state->samples());
    if (reduction.isNull()) return QImage();
    std::vector<uchar> row(size_t(state->rowBytes));
    if (!state->decodeRows(reduction, row.data())) return QImage();
    QImage image = reduction.take();
    image.setColorSpace(state->colourSpace);
    return image;
}

} // namespace PngPreview

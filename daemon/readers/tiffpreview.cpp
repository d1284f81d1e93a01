// TiffPreview (see tiffpreview.h). The file is read through a QFile handed
// to libtiff as its I/O, so the path is opened the way every other reader
// opens it. Strips are read a row at a time (TIFFReadScanline keeps only the
// strip's compressed bytes and one row), tiles one at a time, a row of
// tiles making one band of the reduction. Grey and RGB rows are summed as
// they are stored (16-bit samples first rounded to 8 bits, alpha
// premultiplied unless the file stores it so); the other layouts become
// 8-bit premultiplied ARGB first, as the framework's reader would convert
// them: grey and palette expanded, CMYK turned into RGB as (1 - C)(1 - K).

#include "daemon/readers/tiffpreview.h"

#include <QFile>
#include <QImageReader>

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "daemon/readers/boxreduction.h"

namespace TiffPreview
{

namespace
{

// Turns an opened TIFF into a reduced picture in two stages. Constructing a File opens it through
// libtiff and lets State::examine sort it into a Layout, filling in the fields (sample size,
// alpha, tiling, palette) that the later steps trust without checking again. File::read then feeds
// rows through addRow into a BoxReduction, but only for Layout::Supported. Messages take two
// routes: a handle opened here reports to its own State's sink, while the process-wide handlers
// installed by routeLibraryMessages serve the handles without one.
constexpr qint64 MiB = 1024 * 1024;

// QFile's answer passes straight through: a short count at the end of the file, -1 on an error.
tmsize_t readFile(thandle_t handle, void *buffer, tmsize_t size)
{
    return tmsize_t(static_cast<QFile *>(handle)->read(static_cast<char *>(buffer), size));
}

tmsize_t writeFile(thandle_t, void *, tmsize_t)
{
    return -1;
}

toff_t seekFile(thandle_t handle, toff_t offset, int whence)
{
    // The offset type is unsigned, so a step backwards arrives as a huge number; the cast to
    // qint64 makes it negative again before the base is added. Anything that still lands below
    // zero is refused.
    auto *file = static_cast<QFile *>(handle);
    qint64 position = qint64(offset);
    if (whence == SEEK_CUR)
        position += file->pos();
    else if (whence == SEEK_END)
        position += file->size();
    if (position < 0 || !file->seek(position)) return toff_t(-1);
    return toff_t(position);
}

int closeFile(thandle_t)
{
    // The QFile belongs to State, not to libtiff, so closing the handle leaves it alone.
    return 0;
}

toff_t fileSize(thandle_t handle)
{
    return toff_t(static_cast<QFile *>(handle)->size());
}

int mapFile(thandle_t, void **, toff_t *)
{
    // 0 tells libtiff that there is no mapping, which makes it fall back on readFile and seekFile.
    return 0;
}

void unmapFile(thandle_t, void *, toff_t) {}

// A static inside the function is built on first use, so the route can be set from any point of
// the start-up. It is empty until routeLibraryMessages fills it.
std::function<bool(int, const QString &)> &libraryRoute()
{
    static std::function<bool(int, const QString &)> route;
    return route;
}

// The name this reader opens its files under; libtiff puts it in front of
// many of its texts.
const char openName[] = "tiff";

// libtiff's text with its module in front; the name a file was opened
// under, ours or the framework reader's ("foo"), is left out: it names no
// file, and the line that carries the text names the file itself.
QString messageText(const char *module, const char *format, va_list args)
{
    char formatted[1024];
    // vsnprintf cuts a longer text at 1023 characters and still ends it with a zero.
    std::vsnprintf(formatted, sizeof formatted, format, args);
    QString text = QString::fromUtf8(formatted);
    for (const char *name : {openName, "foo"})
    {
        const QString prefix = QString::fromLatin1(name) + QStringLiteral(": ");
        if (text.startsWith(prefix)) text.remove(0, prefix.size());
    }
    // With module "TIFFReadDirectory" and the text "tiff: bad tag" the result is
    // "TIFFReadDirectory: bad tag"; with no module, or one that is only the open name, it is "bad
    // tag".
    const QString source = QString::fromUtf8(module ? module : "");
    if (source.isEmpty() || source == QLatin1String(openName) || source == QLatin1String("foo"))
        return text;
    return source + QStringLiteral(": ") + text;
}

void libraryMessage(int level, const char *module, const char *format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const QString text = messageText(module, format, copy);
    va_end(copy);
    // The route is tested before it is called, because calling an empty std::function throws. A
    // false answer falls through to standard error.
    if (libraryRoute() && libraryRoute()(level, text)) return;
    std::fprintf(stderr, "%s%s\n", level == 1 ? "Warning, " : "", text.toLocal8Bit().constData());
}

void libraryError(const char *module, const char *format, va_list args)
{
    libraryMessage(0, module, format, args);
}

void libraryWarning(const char *module, const char *format, va_list args)
{
    libraryMessage(1, module, format, args);
}

quint8 from16(quint16 value)
{
    // Scales 0..65535 onto 0..255 to the nearest step: 128 gives 65407 / 65535 = 0, 129 gives
    // 65662 / 65535 = 1, and 65535 gives 255. The largest product, 65535 * 255 + 32767, still fits
    // 32 bits.
    return quint8((quint32(value) * 255 + 32767) / 65535);
}

// What the samples of one pixel are.
enum class Colour
{
    Grey,
    WhiteIsZero,
    Palette,
    Rgb,
    Cmyk
};

} // namespace

struct File::State
{
    QFile file;
    MessageSink sink;
    TIFF *tiff = nullptr;
    // Stays Unreadable when open gives up early, so a missing file and a broken header look the
    // same to callers.
    Layout layout = Layout::Unreadable;
    QSize size;
    Colour colour = Colour::Rgb;
    int bits = 8;
    int samples = 1;      // per pixel, extra samples included
    int alphaSample = -1; // its index, -1 for none
    // Alpha already multiplied into the colours; it has a meaning only when alphaSample is not -1.
    bool associated = false;
    bool tiled = false;
    quint32 tileWidth = 0;
    quint32 tileHeight = 0;
    std::vector<quint32> palette; // premade ARGB for each index

    // data is the State that open registered. libtiff keeps that pointer for as long as the handle
    // lives, so the State must not move; File holds it through a unique_ptr for its whole life.
    static int message(TIFF *, void *data, const char *module, const char *format, va_list args,
                       int level)
    {
        auto *state = static_cast<State *>(data);
        const QString text = messageText(module, format, args);
        if (state->sink) state->sink(level, text);
        return 1; // handled: nothing reaches standard error
    }
    static int error(TIFF *tiff, void *data, const char *module, const char *format, va_list args)
    {
        return message(tiff, data, module, format, args, 0);
    }
    static int warning(TIFF *tiff, void *data, const char *module, const char *format, va_list args)
    {
        return message(tiff, data, module, format, args, 1);
    }

    // Leaves its result in tiff and layout rather than returning it. Each early return keeps tiff
    // null and the layout Unreadable, which header() turns into Header::Framework.
    void open()
    {
        if (!file.open(QIODevice::ReadOnly)) return;
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options) return;
        TIFFOpenOptionsSetErrorHandlerExtR(options, &State::error, this);
        TIFFOpenOptionsSetWarningHandlerExtR(options, &State::warning, this);
        // No allocation of libtiff's may pass what the readers may allocate.
        const qint64 limit = QImageReader::allocationLimit();
        // The framework gives its limit in MiB, with 0 for none: 256 becomes 268435456 bytes, and
        // 0 leaves libtiff without a limit from here.
        if (limit > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(limit * MiB));
        // "m": no mapping, the reads go through the QFile.
        tiff = TIFFClientOpenExt(openName, "rm", &file, readFile, writeFile, seekFile, closeFile,
                                 fileSize, mapFile, unmapFile, options);
        // libtiff has copied the settings into the handle by now, so the options go whether or not
        // the open succeeded.
        TIFFOpenOptionsFree(options);
        if (!tiff) return;
        layout = examine();
        // The framework's reader falls back on libtiff's RGBA reader: what
        // that cannot set itself up for, nothing here reads.
        if (layout == Layout::Other)
        {
            char why[1024] = {};
            TIFFRGBAImage image = {};
            // Only the set-up is tried and then undone; no pixel is decoded. OK judges the tags,
            // while Begin can still fail on what it has to prepare.
            if (TIFFRGBAImageOK(tiff, why) && TIFFRGBAImageBegin(&image, tiff, 0, why))
            {
                TIFFRGBAImageEnd(&image);
            }
            else
            {
                layout = Layout::Unsupported;
                if (sink && *why) sink(0, QString::fromUtf8(why));
            }
        }
    }

    // Decides the layout and fills the fields that reading relies on. Unreadable is for missing or
    // impossible dimensions and block sizes, Other for a sound directory whose pixels convert
    // cannot take. The size is set first, so it is known for layouts of the Other kind too.
    Layout examine()
    {
        quint32 width = 0, height = 0;
        if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
            !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) || width == 0 || height == 0 ||
            width > quint32(INT_MAX) || height > quint32(INT_MAX))
            return Layout::Unreadable;
        size = QSize(int(width), int(height));
        quint16 photometric = 0, bitsPerSample = 1, samplesPerPixel = 1;
        quint16 planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
        quint16 compression = COMPRESSION_NONE, inkSet = INKSET_CMYK;
        if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric)) return Layout::Other;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
        bits = bitsPerSample;
        samples = samplesPerPixel;
        if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) return Layout::Other;
        // With a single sample per pixel, separate planes and packed ones are the same bytes, so
        // only several samples rule the layout out.
        if (planar != PLANARCONFIG_CONTIG && samples > 1) return Layout::Other;
        int channels = 0;
        switch (photometric)
        {
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE:
            colour = photometric == PHOTOMETRIC_MINISBLACK ? Colour::Grey : Colour::WhiteIsZero;
            channels = 1;
            if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
                return Layout::Other;
            break;
        case PHOTOMETRIC_PALETTE:
            colour = Colour::Palette;
            channels = 1;
            if (bits != 1 && bits != 2 && bits != 4 && bits != 8) return Layout::Other;
            if (!makePalette()) return Layout::Other;
            break;
        case PHOTOMETRIC_YCBCR:
            // The JPEG codec turns it into RGB itself; other YCbCr is left
            // to the framework's reader.
            if (compression != COMPRESSION_JPEG || bits != 8 || samples != 3) return Layout::Other;
            // This has to come before the tile and scanline sizes are asked for below: with
            // subsampled colour, libtiff's sizes depend on whether the codec hands out full RGB.
            if (!TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) return Layout::Other;
            colour = Colour::Rgb;
            channels = 3;
            break;
        case PHOTOMETRIC_RGB:
            colour = Colour::Rgb;
            channels = 3;
            if (bits != 8 && bits != 16) return Layout::Other;
            break;
        case PHOTOMETRIC_SEPARATED:
            colour = Colour::Cmyk;
            channels = 4;
            if (inkSet != INKSET_CMYK || (bits != 8 && bits != 16)) return Layout::Other;
            break;
        default:
            return Layout::Other;
        }
        if (samples < channels) return Layout::Other;
        // Only the first extra sample can be alpha, at the index just after the colours: 3 for
        // RGB, 4 for CMYK. Further extras are stepped over by convert.
        if (samples > channels)
        {
            quint16 count = 0;
            quint16 *kinds = nullptr;
            if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 && kinds)
            {
                // As libtiff's own RGBA reader takes them: an unspecified
                // fourth sample of RGB is alpha as stored.
                if (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA ||
                    (kinds[0] == EXTRASAMPLE_UNSPECIFIED && colour == Colour::Rgb))
                {
                    alphaSample = channels;
                    associated = kinds[0] != EXTRASAMPLE_UNASSALPHA;
                }
            }
        }
        // The unpacking in convert takes each group of bits for one whole pixel, so several
        // samples below 8 bits cannot go through it.
        if (bits < 8 && samples != 1) return Layout::Other;
        tiled = TIFFIsTiled(tiff);
        if (tiled)
        {
            // The bounds let bandRows and readTiles cast these to int, and a tile size of zero
            // would keep the loops of readTiles from moving on.
            if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth) ||
                !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth == 0 ||
                tileHeight == 0 || tileWidth > quint32(INT_MAX) || tileHeight > quint32(INT_MAX) ||
                TIFFTileSize64(tiff) == 0)
                return Layout::Unreadable;
        }
        else if (TIFFScanlineSize64(tiff) == 0)
        {
            return Layout::Unreadable;
        }
        return Layout::Supported;
    }

    // Builds a table with an entry for every value a sample can have (16 for 4 bits), which is why
    // convert indexes it without a check. It needs bits to be set already. False means that the
    // file has no usable colour map.
    bool makePalette()
    {
        quint16 *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return false;
        const int entries = 1 << bits;
        // Some writers store 8-bit entries: every entry below 256 says so.
        bool eightBit = true;
        for (int i = 0; i < entries; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
        // A 16-bit map is narrowed, so 65535 becomes 255; an 8-bit one is used as it is, since
        // narrowing would turn its 255 into 1 and the picture nearly black.
        const auto level = [eightBit](quint16 v) { return eightBit ? quint32(v) : from16(v); };
        palette.resize(size_t(entries));
        for (int i = 0; i < entries; ++i)
            palette[size_t(i)] =
                0xff000000u | level(red[i]) << 16 | level(green[i]) << 8 | level(blue[i]);
        return true;
    }

    // The size of the buffer that readStrips or readTiles decodes into; workingBytes counts on the
    // two agreeing.
    qint64 bandBytes() const
    {
        if (tiled) return qint64(TIFFTileSize64(tiff));
        return qint64(TIFFScanlineSize64(tiff));
    }

    // The compressed bytes libtiff reads of one strip or tile: at most the
    // decoded size and at most the file.
    qint64 rawBytes() const
    {
        const qint64 decoded = qint64(tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff));
        return qMin(decoded, file.size());
    }

    // How many source rows are open in the reduction at once. Tiles arrive side by side, so a
    // whole tile height stays unfinished until the last one across is read.
    int bandRows() const { return tiled ? int(tileHeight) : 1; }

    // index counts samples, not bytes: index 1 of a 16-bit pixel is its bytes 2 and 3. libtiff has
    // already put them in the machine's byte order.
    quint32 sample8(const uchar *pixel, int index) const
    {
        if (bits == 16) return from16(reinterpret_cast<const quint16 *>(pixel)[index]);
        return pixel[index];
    }

    // count pixels of packed samples into premultiplied ARGB.
    void convert(const uchar *row, int count, quint32 *out) const
    {
        if (bits < 8)
        {
            const int perByte = 8 / bits;
            const quint32 mask = (1u << bits) - 1;
            for (int i = 0; i < count; ++i)
            {
                // The first pixel sits in the highest bits. With 2 bits, pixel 1 of a byte has
                // shift 8 - 2 * 2 = 4, and the mask 3 keeps bits 4 and 5.
                const int shift = 8 - bits * (i % perByte + 1);
                const quint32 index = (row[i / perByte] >> shift) & mask;
                if (colour == Colour::Palette)
                {
                    out[i] = palette[index];
                    continue;
                }
                // Spreads the index over the full range: index 2 of 2 bits gives 2 * 255 / 3 =
                // 170, or 85 where white is zero. The multiplication below copies the grey into
                // all three colour bytes.
                quint32 grey = index * 255 / mask;
                if (colour == Colour::WhiteIsZero) grey = 255 - grey;
                out[i] = 0xff000000u | grey * 0x010101u;
            }
            return;
        }
        const int step = samples * (bits / 8);
        // Plain 8-bit RGB never gets here, since addRow hands it over unconverted. This serves RGB
        // with extra samples that are not alpha, which step jumps over.
        if (bits == 8 && colour == Colour::Rgb && alphaSample < 0)
        {
            for (int i = 0; i < count; ++i, row += step)
                out[i] = 0xff000000u | quint32(row[0]) << 16 | quint32(row[1]) << 8 | row[2];
            return;
        }
        for (int i = 0; i < count; ++i, row += step)
        {
            quint32 r = 0, g = 0, b = 0;
            switch (colour)
            {
            case Colour::Grey:
            case Colour::WhiteIsZero:
                r = g = b = colour == Colour::Grey ? sample8(row, 0) : 255 - sample8(row, 0);
                break;
            case Colour::Palette:
            {
                const quint32 p = palette[row[0]];
                r = (p >> 16) & 0xff;
                g = (p >> 8) & 0xff;
                b = p & 0xff;
                break;
            }
            case Colour::Rgb:
                r = sample8(row, 0);
                g = sample8(row, 1);
                b = sample8(row, 2);
                break;
            case Colour::Cmyk:
            {
                // The inks are inverted first, so k is the light that black lets through. C = 55
                // and K = 155 give (200 * 100 + 127) / 255 = 78; the 127 rounds to the nearest.
                const quint32 k = 255 - sample8(row, 3);
                r = ((255 - sample8(row, 0)) * k + 127) / 255;
                g = ((255 - sample8(row, 1)) * k + 127) / 255;
                b = ((255 - sample8(row, 2)) * k + 127) / 255;
                break;
            }
            }
            quint32 a = 255;
            if (alphaSample >= 0)
            {
                a = sample8(row, alphaSample);
                if (associated)
                {
                    // Premultiplied ARGB allows no colour above its alpha, so a stored 200 under
                    // alpha 128 is cut to 128. Unassociated alpha is multiplied in instead: (200 *
                    // 128 + 127) / 255 = 100.
                    r = qMin(r, a);
                    g = qMin(g, a);
                    b = qMin(b, a);
                }
                else
                {
                    r = (r * a + 127) / 255;
                    g = (g * a + 127) / 255;
                    b = (b * a + 127) / 255;
                }
            }
            out[i] = a << 24 | r << 16 | g << 8 | b;
        }
    }

    // The samples of a row as the reduction takes them unconverted: grey or
    // RGB, alpha (if any) last, of 8 bits or narrowed from 16.
    bool summedAsStored() const
    {
        // Inverted grey, palette and CMYK need convert, and so does any further extra sample,
        // because the reduction's formats have no room for bytes to skip.
        if ((bits != 8 && bits != 16) || (colour != Colour::Grey && colour != Colour::Rgb))
            return false;
        const int channels = colour == Colour::Grey ? 1 : 3;
        return alphaSample < 0 ? samples == channels
                               : alphaSample == channels && samples == channels + 1;
    }

    // read() gives this format to the reduction when it is built, and addRow picks its path by the
    // same summedAsStored test. The two must agree, or the reduction would take raw samples for
    // ARGB or the reverse.
    BoxReduction::Samples reductionSamples() const
    {
        if (!summedAsStored()) return BoxReduction::Samples::Argb32;
        if (colour == Colour::Grey)
            return alphaSample < 0 ? BoxReduction::Samples::Grey : BoxReduction::Samples::GreyAlpha;
        return alphaSample < 0 ? BoxReduction::Samples::Rgb : BoxReduction::Samples::Rgba;
    }

    // count pixels of one row into the reduction at (x, y): as stored where
    // it takes them so (narrowed to 8 bits, alpha premultiplied), else
    // converted into ARGB in scratch.
    void addRow(BoxReduction &reduction, int y, int x, uchar *row, int count,
                std::vector<uchar> &scratch) const
    {
        if (!summedAsStored())
        {
            auto *pixels = reinterpret_cast<quint32 *>(scratch.data());
            convert(row, count, pixels);
            reduction.add(y, x, pixels, count);
            return;
        }
        // Counts samples, not pixels. On this path there are at most four per pixel, so the
        // narrowed row fits scratch, which has four bytes for each pixel.
        const size_t length = size_t(count) * size_t(samples);
        uchar *narrow = row;
        if (bits == 16)
        {
            narrow = scratch.data();
            const auto *wide = reinterpret_cast<const quint16 *>(row);
            for (size_t i = 0; i < length; ++i)
                narrow[i] = from16(wide[i]);
        }
        // Works in place: for 8-bit rows narrow is the caller's buffer itself, so a row may be
        // passed only once after each decode.
        if (alphaSample >= 0)
        {
            const BoxReduction::Samples kind = reductionSamples();
            if (!associated)
            {
                BoxReduction::premultiply(kind, narrow, count);
            }
            else
            {
                // Stored premultiplied: no colour above its alpha.
                for (size_t i = 0; i < length; i += size_t(samples))
                    for (int k = 0; k < alphaSample; ++k)
                        narrow[i + size_t(k)] =
                            qMin(narrow[i + size_t(k)], narrow[i + size_t(alphaSample)]);
            }
        }
        reduction.add(y, x, narrow, count);
    }

    QImage readStrips(BoxReduction &reduction)
    {
        std::vector<uchar> row(size_t(TIFFScanlineSize64(tiff)));
        std::vector<uchar> scratch(size_t(size.width()) * 4);
        // The rows are asked for strictly in order, as compressed strips need: going back would
        // mean decoding a strip again from its start.
        for (int y = 0; y < size.height(); ++y)
        {
            // One row that fails drops the whole picture; a partly filled reduction is never
            // handed out.
            if (TIFFReadScanline(tiff, row.data(), quint32(y), 0) < 0) return QImage();
            addRow(reduction, y, 0, row.data(), size.width(), scratch);
            reduction.finishRowsAbove(y + 1);
        }
        return reduction.take();
    }

    QImage readTiles(BoxReduction &reduction)
    {
        std::vector<uchar> tile(size_t(TIFFTileSize64(tiff)));
        const qint64 rowBytes = qint64(TIFFTileRowSize64(tiff));
        std::vector<uchar> scratch(static_cast<size_t>(tileWidth) * 4);
        // The 64-bit counters cannot overflow when the last step passes the edge, even with a tile
        // side near the int limit.
        for (qint64 y = 0; y < size.height(); y += tileHeight)
        {
            for (qint64 x = 0; x < size.width(); x += tileWidth)
            {
                if (TIFFReadTile(tiff, tile.data(), quint32(x), quint32(y), 0, 0) < 0)
                    return QImage();
                // Edge tiles are stored full size with padding, which is cut here: in a picture
                // 1000 wide with tiles of 256, the tile at x = 768 gives 232 pixels. The row
                // stride stays that of the full tile.
                const int across = int(qMin<qint64>(tileWidth, size.width() - x));
                const int down = int(qMin<qint64>(tileHeight, size.height() - y));
                for (int r = 0; r < down; ++r)
                    addRow(reduction, int(y + r), int(x), tile.data() + r * rowBytes, across,
                           scratch);
            }
            // Called only after the last tile across, since each tile adds to the same rows. For
            // height 600 and tiles of 256 it is given 256, 512 and 600.
            reduction.finishRowsAbove(int(qMin<qint64>(y + tileHeight, size.height())));
        }
        return reduction.take();
    }
};

void routeLibraryMessages(std::function<bool(int level, const QString &text)> route)
{
    // The route is stored before the handlers go in, so the first message they get already finds
    // it.
    libraryRoute() = std::move(route);
    TIFFSetErrorHandler(&libraryError);
    TIFFSetWarningHandler(&libraryWarning);
}

bool recognises(const QByteArray &head, const QString &)
{
    // The length is given because the headers hold a zero byte, at which a plain C string would
    // end. The number 42 is tested in both byte orders; BigTIFF, which has 43, does not match.
    return head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4));
}

std::unique_ptr<Readers::File> open(const QString &path, const MessageSink &sink)
{
    // Never null: a file that cannot be read shows in header(), not here.
    return std::make_unique<File>(path, sink);
}

File::File(const QString &path, MessageSink sink) : state(std::make_unique<State>())
{
    // The name and the sink must be in place before open(), which uses the first and can already
    // send messages to the second.
    state->file.setFileName(path);
    state->sink = std::move(sink);
    state->open();
}

File::~File()
{
    // Closed here, while State is still whole: libtiff's callbacks point at its QFile and its
    // sink.
    if (state->tiff) TIFFClose(state->tiff);
}

File::Layout File::layout() const
{
    return state->layout;
}

File::Header File::header() const
{
    // Unreadable and Other both end in the default: the framework's reader gets its own try at
    // them.
    switch (state->layout)
    {
    case Layout::Supported:
        return Header::Readable;
    case Layout::Unsupported:
        return Header::UnsupportedLayout;
    default:
        return Header::Framework;
    }
}

QSize File::size() const
{
    return state->size;
}

bool File::hasAlpha() const
{
    return state->alphaSample >= 0;
}

// Adds up what read() allocates: the decode buffer, libtiff's compressed bytes, the scratch row (4
// bytes a pixel, across a tile or the picture) and the reduction's own share. -1 means that read()
// would return null anyway. Keep it in step with readStrips and readTiles.
qint64 File::workingBytes(const QSize &reduced) const
{
    if (state->layout != Layout::Supported) return -1;
    const qint64 across = state->tiled ? qint64(state->tileWidth) : state->size.width();
    return state->bandBytes() + state->rawBytes() + across * 4 +
           BoxReduction::workingBytes(state->size, reduced, state->bandRows());
}

QImage File::read(const QSize &reduced)
{
    if (state->layout != Layout::Supported) return QImage();
    BoxReduction reduction(state->size, reduced, state->bandRows(), hasAlpha(),
                           state->reductionSamples());
    // A reduction that could not be set up gives a null picture before anything is decoded.
    if (reduction.isNull()) return QImage();
    return state->tiled ? state->readTiles(reduction) : state->readStrips(reduction);
}

} // namespace TiffPreview

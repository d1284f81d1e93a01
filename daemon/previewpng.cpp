// PreviewPng (see previewpng.h). libpng reports an error by calling its
// error function, which must not return: ours jumps back to the setjmp of
// write, and no C++ object is made between the two, so the jump skips no
// destructor.

#include "daemon/previewpng.h"

#include <QColorSpace>
#include <QIODevice>

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace PreviewPng
{

namespace
{

// Shared by write and writeData through libpng's I/O pointer. It lives on write's stack and
// carries a device failure back there, since writeData returns nothing.
struct Output
{
    QIODevice *device = nullptr;
    bool failed = false;
};

void writeData(png_structp png, png_bytep data, size_t length)
{
    auto *output = static_cast<Output *>(png_get_io_ptr(png));
    // A short write counts as failure. The flag then stays set and later chunks are dropped, while
    // libpng encodes on to the end without an error.
    if (!output->failed && output->device->write(reinterpret_cast<const char *>(data),
                                                 qint64(length)) != qint64(length))
        output->failed = true;
}

void flushData(png_structp) {}

void failed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void quiet(png_structp, png_const_charp) {}

bool writeRows(png_structp png, png_infop info, const QImage &image, const QByteArray &profile,
               const QByteArray &profileName)
{
    // Returns 0 when first reached and 1 when failed jumps back, so it must come before the libpng
    // calls below. The caller frees the structs either way.
    if (setjmp(png_jmpbuf(png))) return false;
    const bool alpha = image.hasAlphaChannel();
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!profile.isEmpty())
        png_set_iCCP(png, info, profileName.constData(), PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(profile.constData()),
                     png_uint_32(profile.size()));
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_level(png, 1);
    // Writes the chunks that precede the pixels, so size and profile must be set by now. The
    // layout calls below concern only the rows.
    png_write_info(png, info);
    // QImage holds a pixel as a 32-bit 0xAARRGGBB: B, G, R, A in memory.
    png_set_bgr(png);
    // An opaque row still has four bytes a pixel; libpng drops the fourth, so 300 pixels go in as
    // 1200 bytes and are filtered as 900.
    if (!alpha) png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, const_cast<png_bytep>(image.constScanLine(y)));
    png_write_end(png, info);
    return true;
}

} // namespace

bool write(const QImage &source, QIODevice *device)
{
    if (source.isNull() || !device || !device->isWritable()) return false;
    // Neither format is premultiplied, as PNG requires, and both give writeRows four bytes a
    // pixel.
    const QImage image = source.convertToFormat(source.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                         : QImage::Format_RGB32);
    if (image.isNull()) return false;
    QByteArray profile, profileName;
    if (image.colorSpace().isValid())
    {
        profile = image.colorSpace().iccProfile();
        profileName = image.colorSpace().description().toLatin1();
        // PNG does not allow an empty profile name.
        if (profileName.isEmpty()) profileName = QByteArrayLiteral("Custom");
    }
    Output output{device};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &failed, &quiet);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &output, &writeData, &flushData);
    // Without info the rows are skipped, but png is still destroyed below.
    const bool written = info && writeRows(png, info, image, profile, profileName);
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return written && !output.failed;
}

} // namespace PreviewPng

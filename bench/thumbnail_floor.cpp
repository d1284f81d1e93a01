// The codec floor the thumbnail benchmark measures the renders against: a
// bare program that only calls libjpeg, libpng, libtiff and libwebp, each
// at the scale the render decodes at, and keeps nothing of the pixels.
//
//     thumbnail_floor INPUT...
//
// For a 160 by 160 box the render decodes at the largest power-of-two
// reduction that leaves twice the preview's size: a JPEG at the smallest
// DCT scale (n/8) that still gives that size, a WebP scaled to it while it
// decodes; a PNG or TIFF has no smaller decode, so every row is decoded
// (libpng with the conversions to 8 bits a row, libtiff's scanlines). The
// format comes from the first bytes. Exit code 0 when every input decoded.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>

namespace
{

struct Size
{
    long width = 0;
    long height = 0;
};

// The preview in a 160 by 160 box, and the size the render decodes at.
Size previewSize(Size source)
{
    const long box = 160;
    if (source.width <= box && source.height <= box) return source;
    if (source.width >= source.height)
        return {box, std::max(1L, source.height * box / source.width)};
    return {std::max(1L, source.width * box / source.height), box};
}

Size reducedSize(Size source)
{
    const Size target = previewSize(source);
    long factor = 1;
    while (source.width / (factor * 2) >= 2 * target.width &&
           source.height / (factor * 2) >= 2 * target.height)
        factor *= 2;
    return {source.width / factor, source.height / factor};
}

std::vector<unsigned char> readAll(const char *path)
{
    std::vector<unsigned char> bytes;
    FILE *file = std::fopen(path, "rb");
    if (!file) return bytes;
    unsigned char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return bytes;
}

struct JpegError
{
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void jpegFailed(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

bool decodeJpeg(const char *path)
{
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    std::vector<unsigned char> row;
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    const Size source{long(info.image_width), long(info.image_height)};
    const Size reduced = reducedSize(source);
    // The DCT scale the render's JPEG reader picks: n/8 of the size, the
    // least n that leaves at least the reduced size.
    const double factor =
        std::min(double(source.width) / reduced.width, double(source.height) / reduced.height);
    int eighths = 1;
    while (eighths < 8 && eighths * factor < 8)
        ++eighths;
    info.scale_num = unsigned(eighths);
    info.scale_denom = 8;
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    row.resize(size_t(info.output_width) * 4);
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

void pngFailed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngQuiet(png_structp, png_const_charp) {}

bool decodePng(const char *path)
{
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFailed, pngQuiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<unsigned char> row;
    bool ok = false;
    if (png && info && !setjmp(png_jmpbuf(png)))
    {
        png_init_io(png, file);
        png_read_info(png, info);
        const int type = png_get_color_type(png, info);
        if (png_get_bit_depth(png, info) == 16) png_set_scale_16(png);
        if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        row.resize(png_get_rowbytes(png, info));
        const png_uint_32 height = png_get_image_height(png, info);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png, row.data(), nullptr);
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

bool decodeTiff(const char *path)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF *tiff = TIFFOpen(path, "rm");
    if (!tiff) return false;
    uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<unsigned char> row(size_t(TIFFScanlineSize64(tiff)));
    bool ok = !TIFFIsTiled(tiff);
    for (uint32_t y = 0; ok && y < height; ++y)
        ok = TIFFReadScanline(tiff, row.data(), y, 0) >= 0;
    TIFFClose(tiff);
    return ok;
}

bool decodeWebp(const char *path)
{
    const std::vector<unsigned char> bytes = readAll(path);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK)
        return false;
    const Size reduced = reducedSize({config.input.width, config.input.height});
    config.options.use_scaling = 1;
    config.options.scaled_width = int(reduced.width);
    config.options.scaled_height = int(reduced.height);
    config.output.colorspace = config.input.has_alpha ? MODE_bgrA : MODE_BGRA;
    const bool ok = WebPDecode(bytes.data(), bytes.size(), &config) == VP8_STATUS_OK;
    WebPFreeDecBuffer(&config.output);
    return ok;
}

bool decode(const char *path)
{
    unsigned char head[12] = {};
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got >= 3 && head[0] == 0xff && head[1] == 0xd8) return decodeJpeg(path);
    if (got >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0) return decodePng(path);
    if (got >= 4 && (std::memcmp(head, "II*", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0))
        return decodeTiff(path);
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return decodeWebp(path);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    for (int i = 1; i < argc; ++i)
        if (!decode(argv[i])) return 1;
    return 0;
}

// The codec floor the thumbnail benchmark measures the renders against: a
// bare program that only calls libjpeg, libpng, libtiff, libwebp, libjxl,
// LibRaw and libheif, each at the scale the render decodes at, and keeps nothing of
// the pixels; a PDF's first page is rendered by poppler's C++ interface and
// an SVG by librsvg (through cairo), each straight at the preview's size.
//
//     thumbnail_floor INPUT...
//
// For a 160 by 160 box the render decodes at the largest power-of-two
// reduction that leaves twice the preview's size: a JPEG at the smallest
// DCT scale (n/8) that still gives that size, a WebP scaled to it while it
// decodes; a PNG or TIFF has no smaller decode, so every row is decoded
// (libpng with the conversions to 8 bits a row, libtiff's scanlines). A
// JPEG XL file is decoded whole into 8-bit samples (libjxl 0.7 decodes no
// smaller), on this thread alone. A DNG (by its suffix) gives its embedded
// picture when that is at least the preview and of the picture's shape, a
// JPEG one decoded at the DCT scale that still gives the preview, else
// LibRaw's half-size decode into 8-bit RGB. A HEIF or AVIF file's primary
// image is decoded whole by libheif (neither codec decodes smaller), as
// stored, to 8-bit interleaved RGB (RGBA with alpha). The format comes from
// the first
// bytes. Exit code 0 when every input decoded.

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <jpeglib.h>
#include <jxl/decode.h>
#include <libheif/heif.h>
#include <libraw/libraw.h>
#include <png.h>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <tiffio.h>
// GLib's macros are not clean under our warnings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-function-type"
#include <cairo.h>
#include <librsvg/rsvg.h>
#pragma GCC diagnostic pop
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

// The JPEG from file (or, when null, from bytes) at the DCT scale the
// render's JPEG reader picks for reduced: n/8 of the size, the least n that
// leaves at least that size.
bool decodeJpegAt(FILE *file, const std::vector<unsigned char> *bytes,
                  bool (*scaleFor)(Size, Size *))
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpegFailed;
    std::vector<unsigned char> row;
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    if (file)
        jpeg_stdio_src(&info, file);
    else
        jpeg_mem_src(&info, bytes->data(), static_cast<unsigned long>(bytes->size()));
    jpeg_read_header(&info, TRUE);
    const Size source{long(info.image_width), long(info.image_height)};
    Size reduced;
    if (!scaleFor(source, &reduced)) return false;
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
    return true;
}

bool reducedFor(Size source, Size *reduced)
{
    *reduced = reducedSize(source);
    return true;
}

bool decodeJpeg(const char *path)
{
    FILE *file = std::fopen(path, "rb");
    if (!file) return false;
    const bool ok = decodeJpegAt(file, nullptr, &reducedFor);
    std::fclose(file);
    return ok;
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

bool decodeJxl(const char *path)
{
    const std::vector<unsigned char> bytes = readAll(path);
    JxlDecoder *decoder = JxlDecoderCreate(nullptr);
    if (!decoder) return false;
    JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetKeepOrientation(decoder, JXL_TRUE);
    JxlDecoderSetUnpremultiplyAlpha(decoder, JXL_TRUE);
    JxlDecoderSetInput(decoder, bytes.data(), bytes.size());
    JxlBasicInfo info = {};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    std::vector<unsigned char> frame;
    bool ok = false;
    for (;;)
    {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
        if (status == JXL_DEC_BASIC_INFO)
        {
            if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) break;
            format.num_channels = info.alpha_bits > 0 ? 4 : 3;
            continue;
        }
        if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER)
        {
            size_t size = 0;
            if (JxlDecoderImageOutBufferSize(decoder, &format, &size) != JXL_DEC_SUCCESS) break;
            frame.resize(size);
            if (JxlDecoderSetImageOutBuffer(decoder, &format, frame.data(), size) !=
                JXL_DEC_SUCCESS)
                break;
            continue;
        }
        ok = status == JXL_DEC_FULL_IMAGE;
        break;
    }
    JxlDecoderDestroy(decoder);
    return ok;
}

// An embedded picture of at least the preview's size and of the picture's
// shape, as the render takes it.
Size rawPicture;

bool embeddedFor(Size embedded, Size *reduced)
{
    const Size target = previewSize(rawPicture);
    if (embedded.width < target.width || embedded.height < target.height) return false;
    const double shape = double(embedded.width) / double(embedded.height);
    if (std::abs(shape / (double(rawPicture.width) / double(rawPicture.height)) - 1) >= 0.05)
        return false;
    long factor = 1;
    while (factor < 8 && embedded.width / (factor * 2) >= target.width &&
           embedded.height / (factor * 2) >= target.height)
        factor *= 2;
    *reduced = {embedded.width / factor, embedded.height / factor};
    return true;
}

bool decodeRaw(const char *path)
{
    LibRaw raw;
    raw.imgdata.params.half_size = 1;
    raw.imgdata.params.use_camera_wb = 1;
    raw.imgdata.params.output_bps = 8;
    raw.imgdata.params.user_flip = 0;
    if (raw.open_file(path) != LIBRAW_SUCCESS) return false;
    rawPicture = {raw.imgdata.sizes.width, raw.imgdata.sizes.height};
    Size unused;
    const libraw_thumbnail_t &thumbnail = raw.imgdata.thumbnail;
    if (thumbnail.tlength > 0 && embeddedFor({thumbnail.twidth, thumbnail.theight}, &unused) &&
        raw.unpack_thumb() == LIBRAW_SUCCESS && thumbnail.tformat == LIBRAW_THUMBNAIL_JPEG)
    {
        const std::vector<unsigned char> bytes(thumbnail.thumb,
                                               thumbnail.thumb + thumbnail.tlength);
        return decodeJpegAt(nullptr, &bytes, &embeddedFor);
    }
    int code = raw.unpack();
    if (code == LIBRAW_SUCCESS) code = raw.dcraw_process();
    libraw_processed_image_t *image =
        code == LIBRAW_SUCCESS ? raw.dcraw_make_mem_image(&code) : nullptr;
    if (image) LibRaw::dcraw_clear_mem(image);
    return image && code == LIBRAW_SUCCESS;
}

// The page at 72 dpi into the box, rendered at that size on white, as the
// daemon renders it.
bool decodePdf(const char *path)
{
    const std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document || document->is_locked() || document->pages() < 1) return false;
    const std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) return false;
    const poppler::rectf box = page->page_rect(poppler::crop_box);
    double width = std::abs(box.width()), height = std::abs(box.height());
    if (page->orientation() == poppler::page::landscape ||
        page->orientation() == poppler::page::seascape)
        std::swap(width, height);
    const Size target = previewSize({long(std::ceil(width)), long(std::ceil(height))});
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_paper_color(0xffffffff);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image image =
        renderer.render_page(page.get(), 72.0 * target.width / width, 72.0 * target.height / height,
                             0, 0, int(target.width), int(target.height));
    return image.is_valid();
}

// The drawing at its size into the box, rendered at that size by librsvg
// (from the file, as its own converter reads it).
bool decodeSvg(const char *path)
{
    GError *error = nullptr;
    RsvgHandle *handle = rsvg_handle_new_from_file(path, &error);
    if (!handle)
    {
        g_error_free(error);
        return false;
    }
    double width = 0, height = 0;
    bool ok = rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && width > 0 &&
              height > 0;
    if (ok)
    {
        const Size target = previewSize({long(std::ceil(width)), long(std::ceil(height))});
        cairo_surface_t *surface =
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(target.width), int(target.height));
        cairo_t *cr = cairo_create(surface);
        cairo_scale(cr, double(target.width) / width, double(target.height) / height);
        const RsvgRectangle viewport = {0, 0, width, height};
        ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
        if (error) g_error_free(error);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    g_object_unref(handle);
    return ok;
}

bool decodeHeif(const char *path)
{
    heif_context *context = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    heif_decoding_options *options = heif_decoding_options_alloc();
    options->ignore_transformations = 1;
    options->convert_hdr_to_8bit = 1;
    heif_context_set_max_decoding_threads(context, 0);
    bool ok = heif_context_read_from_file(context, path, nullptr).code == heif_error_Ok &&
              heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok;
    if (ok)
    {
        const bool alpha = heif_image_handle_has_alpha_channel(handle);
        ok = heif_decode_image(handle, &image, heif_colorspace_RGB,
                               alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                               options)
                 .code == heif_error_Ok;
    }
    if (image) heif_image_release(image);
    if (handle) heif_image_handle_release(handle);
    heif_decoding_options_free(options);
    heif_context_free(context);
    return ok;
}

bool decodeFile(const char *path)
{
    const size_t length = std::strlen(path);
    if (length > 4 && std::strcmp(path + length - 4, ".dng") == 0) return decodeRaw(path);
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
    if (got >= 12 && std::memcmp(head + 4, "ftyp", 4) == 0) return decodeHeif(path);
    if (got >= 2 && JxlSignatureCheck(head, got) != JXL_SIG_NOT_ENOUGH_BYTES &&
        JxlSignatureCheck(head, got) != JXL_SIG_INVALID)
        return decodeJxl(path);
    if (got >= 5 && std::memcmp(head, "%PDF-", 5) == 0) return decodePdf(path);
    if (got >= 5 && (std::memcmp(head, "<?xml", 5) == 0 || std::memcmp(head, "<svg", 4) == 0))
        return decodeSvg(path);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) return 2;
    for (int i = 1; i < argc; ++i)
        if (!decodeFile(argv[i])) return 1;
    return 0;
}

// ThumbUtil's previews against ImageMagick's. Each fixture is made at test
// time (convert; python3 writes the EXIF orientation and the 100-megapixel
// PNGs), previewed by makeThumbnail and by
// `convert FILE -auto-orient -thumbnail 160x160 png:-`; convert reads both
// back as 8-bit RGBA, and they must agree in size and within 3% RMSE. Every
// preview must be an 8-bit RGB or RGBA PNG (its IHDR, read by python3). The
// reasons for having no preview come through makeThumbnail's why.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QTemporaryDir>

#include "daemon/thumbutil.h"
#include "imagecompare_fixture.h"
#include "tools_fixture.h"

namespace thumbutilpreview_test
{

using namespace DaemonTest;
using ThumbUtil::Failure;

namespace
{

// The readers' allocation limit for one scope, as a render process sets it.
class AllocationLimit
{
public:
    explicit AllocationLimit(int mebibytes) : previous(QImageReader::allocationLimit())
    {
        if (mebibytes > 0) QImageReader::setAllocationLimit(mebibytes);
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(previous); }

private:
    int previous;
};

// "DEPTH COLOURTYPE" of a PNG's IHDR.
QString pngHeader(const QString &file)
{
    QByteArray out;
    const char *script = "import sys\n"
                         "d = open(sys.argv[1], 'rb').read(26)\n"
                         "print(d[24], d[25]) if d[12:16] == b'IHDR' else print('none')\n";
    if (runTool(python3(), {"-c", script, file}, &out) != 0) return QString();
    return QString::fromLatin1(out).trimmed();
}

// orientedJpeg with its orientation fixed, for the tables' makers.
template <int O> bool orientedJpeg(const QString &file)
{
    return DaemonTest::orientedJpeg(file, O);
}

// 10000 by 10000 PNGs written row by row (the "up" filter repeats a row, so
// they compress fast): 8-bit RGB, red to blue across and green rising
// downwards, or a palette of 256 colours from red to blue across, turned
// round in the lower half.
const char *hundredMegapixelPngScript = R"(
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
n = 10000
palette = sys.argv[2] == 'palette'
z = zlib.compressobj(1)
parts = []
if palette:
    ramp = bytes(x * 255 // (n - 1) for x in range(n))
    rows = {0: b'\0' + ramp, n // 2: b'\0' + ramp[::-1]}
    same = b'\x02' + bytes(n)
    for y in range(n):
        parts.append(z.compress(rows.get(y, same)))
    header = struct.pack('>IIBBBBB', n, n, 8, 3, 0, 0, 0)
    extra = chunk(b'PLTE', b''.join(bytes((i, 0, 255 - i)) for i in range(256)))
else:
    first = bytearray([0])
    for x in range(n):
        first += bytes((x * 255 // (n - 1), 0, 255 - x * 255 // (n - 1)))
    same = b'\x02' + bytes(n * 3)
    step = bytearray(n * 3 + 1)
    step[0] = 2
    step[2::3] = b'\x01' * n
    parts.append(z.compress(bytes(first)))
    for y in range(1, n):
        parts.append(z.compress(bytes(step) if y % 40 == 0 else same))
    header = struct.pack('>IIBBBBB', n, n, 8, 2, 0, 0, 0)
    extra = b''
parts.append(z.flush())
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + extra
    + chunk(b'IDAT', b''.join(parts)) + chunk(b'IEND', b''))
)";

bool hundredMegapixelPng(const QString &file)
{
    return runTool(python3(), {"-c", hundredMegapixelPngScript, file, "rgb"}) == 0;
}

bool hundredMegapixelPalettePng(const QString &file)
{
    return runTool(python3(), {"-c", hundredMegapixelPngScript, file, "palette"}) == 0;
}

// A string as a template argument, for the makers of the table below.
template <size_t N> struct Text
{
    constexpr Text(const char (&text)[N])
    {
        for (size_t i = 0; i < N; ++i)
            value[i] = text[i];
    }
    char value[N];
};

// A 1200 by 900 picture drawn from source ("marked": a gradient with a
// yellow block in its top left corner, which shows any mirroring), written
// with convert's options (split at "|"); the format from the file's suffix,
// or a last option naming it.
template <Text source, Text options> bool drawn(const QString &file)
{
    QStringList args{"-size", "1200x900"};
    if (QByteArray(source.value) == "marked")
        args << "gradient:red-blue"
             << "-fill"
             << "yellow"
             << "-draw"
             << "rectangle 0,0 300,200";
    else
        args << source.value;
    QStringList rest = QString::fromLatin1(options.value).split('|');
    QString target = file;
    if (rest.last() == "WEBP") target = "webp:" + file, rest.removeLast();
    return magick(plasmaDrawnOnce(QFileInfo(file).path(), args + rest + QStringList{target}));
}

// 10000 by 10000, 8-bit RGB in LZW strips.
bool hugeTiff(const QString &file)
{
    return magick(gradientFromOneColumn(
        {"-size", "10000x10000", "gradient:red-blue", "-compress", "lzw", file}));
}

struct PreviewCase
{
    const char *name;
    const char *file;
    bool (*make)(const QString &file);
    const char *identified; // identify's answer for our preview
    bool alpha;             // the preview keeps an alpha channel
    int limitMiB;           // the readers' allocation limit; 0: the default 128
};

const PreviewCase previewCases[] = {
    {"jpeg turned half way", "turned3.jpg", &orientedJpeg<3>, "PNG 160 120", false, 0},
    {"jpeg turned clockwise", "turned6.jpg", &orientedJpeg<6>, "PNG 120 160", false, 0},
    {"jpeg turned anticlockwise", "turned8.jpg", &orientedJpeg<8>, "PNG 120 160", false, 0},
    {"palette png with transparency", "palette.png",
     [](const QString &file)
     {
         return magick({"-size", "1000x500", "xc:none", "-fill", "#2e8b57", "-draw",
                        "circle 500,250 500,450", "-fill", "#c06030", "-draw",
                        "rectangle 50,50 300,200", "PNG8:" + file});
     },
     "PNG 160 80", true, 0},
    {"16-bit rgb png", "rgb48.png",
     [](const QString &file) {
         return magick({"-size", "1000x500", "gradient:red-blue", "-depth", "16", "PNG48:" + file});
     },
     "PNG 160 80", false, 0},
    {"16-bit rgba png", "rgba64.png",
     [](const QString &file)
     {
         return magick({"-size", "1000x500", "gradient:#ff000020-#0000ffff", "-depth", "16",
                        "PNG64:" + file});
     },
     "PNG 160 80", true, 0},
    {"grayscale jpeg", "gray.jpg",
     [](const QString &file)
     {
         return magick(plasmaDrawnOnce(QFileInfo(file).path(), {"-size", "1200x900", "plasma:",
                                                                "-colorspace", "Gray", file}));
     },
     "PNG 160 120", false, 0},
    {"cmyk jpeg", "cmyk.jpg",
     [](const QString &file) {
         return magick({"-size", "1200x900", "gradient:orange-navy", "-colorspace", "CMYK", file});
     },
     "PNG 160 120", false, 0},
    {"one pixel wide", "column.png",
     [](const QString &file) {
         return magick({"-size", "1x5000", "gradient:red-blue", file});
     },
     "PNG 1 160", false, 0},
    {"one pixel high", "row.png",
     [](const QString &file) {
         return magick({"-size", "5000x1", "gradient:red-blue", file});
     },
     "PNG 160 1", false, 0},
    // Decoded at an eighth, and row by row into a box average: well within
    // the default limit.
    {"100-megapixel jpeg", "huge.jpg",
     [](const QString &file)
     {
         return magick(gradientFromOneColumn(
             {"-size", "10000x10000", "gradient:red-blue", "-quality", "85", file}));
     },
     "PNG 160 160", false, 0},
    {"100-megapixel png", "huge.png", &hundredMegapixelPng, "PNG 160 160", false, 0},
    // Row by row too, in the default limit (read whole it was 100 MB of
    // palette and 400 MB of RGB32).
    {"100-megapixel palette png", "huge-palette.png", &hundredMegapixelPalettePng, "PNG 160 160",
     false, 0},
    // TIFF strip by strip or tile by tile into a box reduction, WebP scaled
    // while it decodes: each in its own layout, with the orientation the
    // file records.
    {"8-bit rgb tiff, lzw strips", "rgb.tif", &drawn<"plasma:", "-compress|lzw">, "PNG 160 120",
     false, 0},
    {"16-bit rgb tiff, deflate strips", "rgb48.tif",
     &drawn<"gradient:orange-navy", "-depth|16|-compress|zip">, "PNG 160 120", false, 0},
    {"8-bit rgba tiff, tiles", "rgba.tif",
     &drawn<"gradient:#ff000020-#0000ffff", "-define|tiff:tile-geometry=256x128|-compress|lzw">,
     "PNG 160 120", true, 0},
    {"16-bit rgba tiff, deflate tiles", "rgba64.tif",
     &drawn<"gradient:#ff000020-#0000ffff",
            "-depth|16|-define|tiff:tile-geometry=128x256|-compress|zip">,
     "PNG 160 120", true, 0},
    {"cmyk tiff", "cmyk.tif", &drawn<"plasma:", "-colorspace|CMYK|-compress|lzw">, "PNG 160 120",
     false, 0},
    {"16-bit cmyk tiff", "cmyk64.tif", &drawn<"gradient:orange-navy", "-colorspace|CMYK|-depth|16">,
     "PNG 160 120", false, 0},
    {"palette tiff", "palette.tif", &drawn<"gradient:red-blue", "-colors|16|-type|Palette">,
     "PNG 160 120", false, 0},
    // Shapes rather than a dithered picture: the readers' filters differ most
    // on single-pixel dots.
    {"grey tiff of one bit", "bilevel.tif",
     [](const QString &file)
     {
         return magick({"-size", "1200x900", "xc:white", "-fill", "black", "-draw",
                        "rectangle 100,100 700,500", "-draw", "circle 900,600 900,800",
                        "-monochrome", "-compress", "group4", file});
     },
     "PNG 160 120", false, 0},
    {"jpeg-compressed tiff", "ycbcr.tif", &drawn<"plasma:", "-compress|jpeg">, "PNG 160 120", false,
     0},
    {"tiff turned clockwise", "right-top.tif", &drawn<"marked", "-alpha|off|-orient|right-top">,
     "PNG 120 160", false, 0},
    {"tiff mirrored", "top-right.tif", &drawn<"marked", "-alpha|off|-orient|top-right">,
     "PNG 160 120", false, 0},
    // 400 MB decoded whole, a few MB reduced strip by strip.
    {"100-megapixel tiff", "huge.tif", &hugeTiff, "PNG 160 160", false, 48},
    {"lossy webp", "lossy.webp", &drawn<"plasma:", "-quality|80|WEBP">, "PNG 160 120", false, 0},
    {"lossless webp", "lossless.webp", &drawn<"plasma:", "-define|webp:lossless=true|WEBP">,
     "PNG 160 120", false, 0},
    {"lossy webp with alpha", "alpha.webp",
     &drawn<"gradient:#ff000020-#0000ffff", "-quality|90|WEBP">, "PNG 160 120", true, 0},
};

class ThumbUtilPreviewTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ThumbUtilPreviewTest, MatchesImageMagicksThumbnail)
{
    for (const PreviewCase &c : previewCases)
    {
        SCOPED_TRACE(c.name);
        const QString file = path(c.file);
        ASSERT_TRUE(c.make(file));
        QBuffer buffer;
        Failure why = Failure::TooLarge;
        {
            const AllocationLimit limit(c.limitMiB);
            ASSERT_TRUE(ThumbUtil::makeThumbnail(file, &buffer, 160, 160, &why));
        }
        EXPECT_EQ(why, Failure::None);
        const QString ours = file + ".ours.png";
        const QString theirs = file + ".theirs.png";
        ASSERT_TRUE(writeFile(ours, buffer.data()));
        ASSERT_TRUE(magick({file, "-auto-orient", "-thumbnail", "160x160", "png:" + theirs}));
        EXPECT_EQ(identify(ours), c.identified);
        EXPECT_EQ(pngHeader(ours), c.alpha ? "8 6" : "8 2");
        const Rgba a = readRgba(ours), b = readRgba(theirs);
        ASSERT_EQ(a.size, b.size);
        EXPECT_LT(rmse(a, b), 0.03);
        QFile::remove(file); // the large ones leave room for the next
    }
}

namespace
{

// "DEPTH COLOURTYPE INTERLACE" of a PNG's IHDR, and " tRNS" when it has a
// transparency chunk.
QString pngLayout(const QString &file)
{
    QByteArray out;
    const char *script = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
i, kinds, header = 8, [], b''
while i + 8 <= len(d):
    n, = struct.unpack('>I', d[i:i + 4])
    kinds.append(d[i + 4:i + 8])
    if d[i + 4:i + 8] == b'IHDR': header = d[i + 8:i + 21]
    i += 12 + n
print(header[8], header[9], header[12], 'tRNS' if b'tRNS' in kinds else '')
)";
    if (runTool(python3(), {"-c", script, file}, &out) != 0) return QString();
    return QString::fromLatin1(out).trimmed();
}

// A 1200 by 900 PNG of a palette of 2 bits (which convert does not
// write): four colours in bands across, circles drawn in the last, its
// first entry half transparent.
const char *lowPalettePngScript = R"(
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
w, h = 1200, 900
rows = []
for y in range(h):
    index = [min(3, x * 4 // w) if (x - 600) ** 2 + (y - 450) ** 2 > 300 ** 2 else 3 - x * 4 // w
             for x in range(w)]
    packed = bytes((index[x] << 6) | (index[x + 1] << 4) | (index[x + 2] << 2) | index[x + 3]
                   for x in range(0, w, 4))
    rows.append(b'\0' + packed)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 2, 3, 0, 0, 0)) \
    + chunk(b'PLTE', bytes((255, 0, 0, 0, 160, 0, 0, 0, 255, 240, 240, 40))) \
    + chunk(b'tRNS', bytes((128,))) + chunk(b'IDAT', zlib.compress(b''.join(rows))) \
    + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
)";

// convert's arguments (split at "|"), the last a prefix such as "PNG8:"
// (or "") that the file's path follows; "python" for the script above.
bool drawnPng(const QString &file, const char *arguments)
{
    if (QByteArray(arguments) == "python")
        return runTool(python3(), {"-c", lowPalettePngScript, file}) == 0;
    QStringList args = QString::fromLatin1(arguments).split('|');
    args.last() += file;
    return magick(plasmaDrawnOnce(QFileInfo(file).path(), args));
}

struct PngLayoutCase
{
    const char *name;
    const char *arguments; // for drawnPng
    const char *layout;    // pngLayout's answer for the fixture
    const char *identified;
    bool alpha;
};

// Shapes where the samples are few (1 bit), gradients and plasma elsewhere.
// The interlaced ones are large enough to be reduced by 4 on each side, but
// the last, which the framework's reader reads whole.
const PngLayoutCase pngLayoutCases[] = {
    {"grey, 1 bit",
     "-size|1200x900|xc:white|-fill|black|-draw|rectangle 100,100 700,500|-draw|circle 900,600 "
     "900,800|-colorspace|Gray|-define|png:bit-depth=1|-define|png:color-type=0|",
     "1 0 0", "PNG 160 120", false},
    {"grey, 2 bits",
     "-size|1200x900|gradient:white-black|-colorspace|Gray|-depth|2|-define|png:bit-depth=2|"
     "-define|png:color-type=0|",
     "2 0 0", "PNG 160 120", false},
    {"grey, 4 bits",
     "-size|1200x900|gradient:white-black|-colorspace|Gray|-depth|4|-define|png:bit-depth=4|"
     "-define|png:color-type=0|",
     "4 0 0", "PNG 160 120", false},
    {"grey, 8 bits", "-size|1200x900|plasma:|-colorspace|Gray|-depth|8|-define|png:color-type=0|",
     "8 0 0", "PNG 160 120", false},
    {"grey, 16 bits",
     "-size|1200x900|gradient:white-black|-colorspace|Gray|-depth|16|-define|png:color-type=0|",
     "16 0 0", "PNG 160 120", false},
    {"grey with a transparent shade",
     "-size|1200x900|xc:white|-fill|black|-draw|rectangle 100,100 700,500|-colorspace|Gray|-depth|"
     "8|-define|png:color-type=0|-transparent|white|",
     "8 0 0 tRNS", "PNG 160 120", true},
    {"grey and alpha, 8 bits",
     "-size|1200x900|gradient:#ffffff20-#000000ff|-colorspace|Gray|-depth|8|-define|png:color-"
     "type=4|",
     "8 4 0", "PNG 160 120", true},
    {"grey and alpha, 16 bits",
     "-size|1200x900|gradient:#ffffff20-#000000ff|-colorspace|Gray|-depth|16|-define|png:color-"
     "type=4|",
     "16 4 0", "PNG 160 120", true},
    {"palette of 2 bits with transparency", "python", "2 3 0 tRNS", "PNG 160 120", true},
    {"palette of 4 bits", "-size|1200x900|plasma:|-colors|4|-type|Palette|", "4 3 0", "PNG 160 120",
     false},
    {"palette of 8 bits", "-size|1200x900|plasma:|-colors|200|PNG8:", "8 3 0", "PNG 160 120",
     false},
    {"palette with transparency",
     "-size|1200x900|xc:none|-fill|#2e8b57|-draw|circle 600,450 600,800|-fill|#c0603080|-draw|"
     "rectangle 50,50 500,300|PNG8:",
     "8 3 0 tRNS", "PNG 160 120", true},
    {"rgb, 8 bits", "-size|1200x900|plasma:|PNG24:", "8 2 0", "PNG 160 120", false},
    {"rgb, 16 bits", "-size|1200x900|gradient:orange-navy|-depth|16|PNG48:", "16 2 0",
     "PNG 160 120", false},
    {"rgba, 8 bits", "-size|1200x900|gradient:#ff000020-#0000ffff|PNG32:", "8 6 0", "PNG 160 120",
     true},
    {"rgba, 16 bits", "-size|1200x900|gradient:#ff000020-#0000ffff|-depth|16|PNG64:", "16 6 0",
     "PNG 160 120", true},
    {"interlaced rgb", "-size|1600x1200|plasma:|-interlace|PNG|PNG24:", "8 2 1", "PNG 160 120",
     false},
    {"interlaced grey, 16 bits",
     "-size|1600x1200|gradient:white-black|-colorspace|Gray|-depth|16|-interlace|PNG|-define|png:"
     "color-type=0|",
     "16 0 1", "PNG 160 120", false},
    {"interlaced palette with transparency",
     "-size|1600x1200|xc:none|-fill|#2e8b57|-draw|circle 800,600 800,1100|-fill|#c06030|-draw|"
     "rectangle 100,100 700,400|-interlace|PNG|PNG8:",
     "8 3 1 tRNS", "PNG 160 120", true},
    {"interlaced, reduced only by half", "-size|1200x900|plasma:|-interlace|PNG|PNG24:", "8 2 1",
     "PNG 160 120", false},
};

} // namespace

TEST_F(ThumbUtilPreviewTest, EveryPngLayoutMatchesImageMagicksThumbnail)
{
    for (const PngLayoutCase &c : pngLayoutCases)
    {
        SCOPED_TRACE(c.name);
        const QString file = path("layout.png");
        ASSERT_TRUE(drawnPng(file, c.arguments));
        ASSERT_EQ(pngLayout(file), c.layout);
        QBuffer buffer;
        Failure why = Failure::TooLarge;
        ASSERT_TRUE(ThumbUtil::makeThumbnail(file, &buffer, 160, 160, &why));
        EXPECT_EQ(why, Failure::None);
        const QString ours = file + ".ours.png";
        const QString theirs = file + ".theirs.png";
        ASSERT_TRUE(writeFile(ours, buffer.data()));
        ASSERT_TRUE(magick({file, "-thumbnail", "160x160", "png:" + theirs}));
        EXPECT_EQ(identify(ours), c.identified);
        EXPECT_EQ(pngHeader(ours), c.alpha ? "8 6" : "8 2");
        const Rgba a = readRgba(ours), b = readRgba(theirs);
        ASSERT_EQ(a.size, b.size);
        EXPECT_LT(rmse(a, b), 0.03);
    }
}

TEST_F(ThumbUtilPreviewTest, TheBoxTakesTheUprightPicture)
{
    // 1200 by 900 as stored; turned a quarter it is 900 by 1200 upright.
    struct Case
    {
        const char *name;
        bool (*make)(const QString &file);
        QSize box;
        const char *identified;
    };
    const Case cases[] = {
        {"half turn, wide box", &orientedJpeg<3>, {160, 80}, "PNG 106 80"},
        {"quarter turn, wide box", &orientedJpeg<6>, {160, 80}, "PNG 60 80"},
        {"quarter turn, tall box", &orientedJpeg<8>, {80, 160}, "PNG 80 106"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString file = path("turned.jpg");
        ASSERT_TRUE(c.make(file));
        QBuffer buffer;
        ASSERT_TRUE(ThumbUtil::makeThumbnail(file, &buffer, c.box.width(), c.box.height()));
        ASSERT_TRUE(writeFile(file + ".png", buffer.data()));
        EXPECT_EQ(identify(file + ".png"), c.identified);
    }
}

namespace
{

// PNGs whose header claims 60000 by 60000 pixels, with one real row, in a
// palette or 8-bit RGBA: read row by row, so only found cut; or 16-bit RGB
// a million pixels wide and 2 high, whose rows alone are tens of MB.
const char *claimingPngScript = R"(
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
kind = sys.argv[2]
palette = kind == 'palette'
width, height = (1000000, 2) if kind == 'wide' else (60000, 60000)
depth, colour, size = {'palette': (8, 3, 1), 'rgba': (8, 6, 4), 'wide': (16, 2, 6)}[kind]
header = struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, 0)
extra = chunk(b'PLTE', bytes(range(256)) * 3) if palette else b''
row = b'\0' * (width * size + 1)
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + extra
    + chunk(b'IDAT', zlib.compress(row)) + chunk(b'IEND', b''))
)";

bool claimingPalettePng(const QString &file)
{
    return runTool(python3(), {"-c", claimingPngScript, file, "palette"}) == 0;
}

bool claimingRgbaPng(const QString &file)
{
    return runTool(python3(), {"-c", claimingPngScript, file, "rgba"}) == 0;
}

bool wideDeepPng(const QString &file)
{
    return runTool(python3(), {"-c", claimingPngScript, file, "wide"}) == 0;
}

// A whole small JPEG whose frame header claims 60000 by 60000: even at an
// eighth that is 7500 by 7500 pixels, 225 MB.
bool claimingJpeg(const QString &file)
{
    if (!magick({"-size", "64x64", "plasma:", file})) return false;
    QByteArray bytes = readFile(file);
    const qsizetype frame = bytes.indexOf("\xff\xc0");
    if (frame < 0) return false;
    bytes.replace(frame + 5, 4, QByteArray("\xea\x60\xea\x60", 4));
    return writeFile(file, bytes);
}

bool cutPng(const QString &file)
{
    if (!magick({"-size", "400x300", "plasma:", "PNG24:" + file})) return false;
    const QByteArray bytes = readFile(file);
    return writeFile(file, bytes.left(bytes.size() / 2));
}

} // namespace

TEST_F(ThumbUtilPreviewTest, SaysWhyAFileHasNoPreview)
{
    struct Case
    {
        const char *name;
        const char *file;
        bool (*make)(const QString &file); // null: no file
        int limitMiB;                      // 0: the default
        QSize box;
        Failure failure;
        const char *text;
    };
    const Case cases[] = {
        {"a text file",
         "letter.png",
         [](const QString &file) { return writeFile(file, "Dear reader,\nno picture here.\n"); },
         0,
         {160, 160},
         Failure::NotAnImage,
         "not an image"},
        {"no file", "missing.png", nullptr, 0, {160, 160}, Failure::NotAnImage, "not an image"},
        {"a png cut in half",
         "cut.png",
         &cutPng,
         0,
         {160, 160},
         Failure::Corrupt,
         "cut or corrupt"},
        {"a palette png claiming 60000 by 60000",
         "claims.png",
         &claimingPalettePng,
         64,
         {160, 160},
         Failure::Corrupt,
         "cut or corrupt"},
        {"a 16-bit png a million pixels wide",
         "wide.png",
         &wideDeepPng,
         16,
         {160, 160},
         Failure::TooLarge,
         "too large"},
        {"an rgba png claiming 60000 by 60000",
         "claims-rgba.png",
         &claimingRgbaPng,
         64,
         {160, 160},
         Failure::Corrupt,
         "cut or corrupt"},
        {"a jpeg claiming 60000 by 60000",
         "claims.jpg",
         &claimingJpeg,
         64,
         {160, 160},
         Failure::TooLarge,
         "too large"},
        {"an empty box",
         "fine.png",
         [](const QString &file) {
             return magick({"-size", "64x64", "xc:red", file});
         },
         0,
         {0, 160},
         Failure::EmptyBox,
         "empty box"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString file = path(c.file);
        if (c.make)
        {
            ASSERT_TRUE(c.make(file));
        }
        const AllocationLimit limit(c.limitMiB);
        QBuffer buffer;
        Failure why = Failure::None;
        EXPECT_FALSE(ThumbUtil::makeThumbnail(file, &buffer, c.box.width(), c.box.height(), &why));
        EXPECT_EQ(why, c.failure);
        EXPECT_EQ(ThumbUtil::failureText(why), QString::fromLatin1(c.text));
        EXPECT_TRUE(buffer.data().isEmpty());
        EXPECT_FALSE(buffer.isOpen());
    }
    EXPECT_EQ(ThumbUtil::failureText(Failure::None), QString());
}

TEST_F(ThumbUtilPreviewTest, DecodeBytesFromTheHeader)
{
    ASSERT_TRUE(claimingPalettePng(path("claims.png")));
    ASSERT_TRUE(claimingJpeg(path("claims.jpg")));
    ASSERT_TRUE(writeFile(path("letter.png"), "no picture\n"));
    // A JPEG decodes at an eighth at the most, a PNG of any layout row by
    // row into a box average (here of half its size); an interlaced one
    // keeps the sums of its whole reduction (16 bytes a reduced pixel), or
    // where that is not much less than the picture, is read whole at 32
    // bits a pixel.
    ASSERT_TRUE(magick({"-size", "1000x500", "gradient:red-blue", "PNG24:" + path("rgb.png")}));
    ASSERT_TRUE(magick({"-size", "1000x500", "gradient:red-blue", "-interlace", "PNG",
                        "PNG24:" + path("interlaced.png")}));
    ASSERT_TRUE(magick({"-size", "2400x1600", "gradient:red-blue", "-interlace", "PNG",
                        "PNG24:" + path("interlaced-large.png")}));
    ASSERT_TRUE(magick({"-size", "1000x500", "gradient:red-blue", "PNG8:" + path("palette.png")}));
    // A progressive JPEG's decoder holds the coefficients of every block
    // (2 bytes each), at 4:2:0 sampling 1.5 per pixel, beside the decode at
    // a quarter.
    ASSERT_TRUE(magick(
        plasmaDrawnOnce(dir.path(), {"-size", "2400x1600", "plasma:", "-sampling-factor", "2x2",
                                     "-interlace", "JPEG", path("progressive.jpg")})));
    // TIFF strip by strip or tile by tile into a reduction at a quarter (a
    // few rows of sums, one strip or tile); WebP scaled while it decodes,
    // except what the format itself needs whole: a lossless picture in
    // 32-bit ARGB, a lossy one's alpha plane at a byte a pixel.
    ASSERT_TRUE(magick(
        {"-size", "2400x1600", "gradient:red-blue", "-compress", "lzw", path("strips.tif")}));
    ASSERT_TRUE(magick({"-size", "2400x1600", "gradient:red-blue", "-define",
                        "tiff:tile-geometry=256x256", "-compress", "zip", path("tiles.tif")}));
    ASSERT_TRUE(magick(plasmaDrawnOnce(
        dir.path(), {"-size", "2400x1600", "plasma:", "-quality", "80", path("lossy.webp")})));
    ASSERT_TRUE(magick({"-size", "2400x1600", "gradient:red-blue", "-define", "webp:lossless=true",
                        path("lossless.webp")}));
    ASSERT_TRUE(magick({"-size", "2400x1600", "gradient:#ff000020-#0000ffff", "-quality", "80",
                        path("alpha.webp")}));
    struct Case
    {
        const char *file;
        QSize box;
        qint64 least, most;
    };
    const qint64 quarter = 600 * 400 * 4;
    const qint64 eighth = 7500LL * 7500 * 4;
    const Case cases[] = {
        {"letter.png", {160, 160}, -1, -1},
        {"missing.png", {160, 160}, -1, -1},
        {"claims.png", {0, 160}, 0, 0},
        {"claims.png", {160, 160}, 468 * 468 * 4, 468 * 468 * 4 + 60000 * 32},
        {"claims.jpg", {160, 160}, eighth, 2 * eighth},
        {"progressive.jpg", {160, 160}, 2400 * 1600 * 3, 2400 * 1600 * 3 + 2 * 1024 * 1024},
        {"rgb.png", {160, 160}, 500 * 250 * 4, 1000 * 500 * 2},
        {"interlaced.png", {160, 160}, 1000 * 500 * 4, 1000 * 500 * 4 + 160 * 80 * 8},
        {"interlaced-large.png", {160, 160}, 5 * quarter, 6 * quarter},
        {"palette.png", {160, 160}, 500 * 250 * 4, 1000 * 500 * 2},
        {"strips.tif", {160, 160}, quarter, 2 * quarter},
        {"tiles.tif", {160, 160}, quarter, 3 * quarter},
        {"lossy.webp", {160, 160}, quarter, 2 * quarter},
        {"lossless.webp", {160, 160}, 2400 * 1600 * 4, 2400 * 1600 * 5},
        {"alpha.webp", {160, 160}, 2400 * 1600, 2400 * 1600 + 2 * quarter},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(QString("%1 into %2x%3")
                         .arg(c.file)
                         .arg(c.box.width())
                         .arg(c.box.height())
                         .toStdString());
        const qint64 bytes = ThumbUtil::decodeBytes(path(c.file), c.box.width(), c.box.height());
        EXPECT_GE(bytes, c.least);
        EXPECT_LE(bytes, c.most);
    }
}

TEST_F(ThumbUtilPreviewTest, TheLimitRefusesExactlyWhatDecodeBytesExceeds)
{
    // 3000 by 3000 in a palette BMP, read whole: about 43 MiB with its
    // 32-bit copy. The largest limit under
    // what decodeBytes gives refuses it, the next whole MiB takes it.
    const QString file = path("square.bmp");
    ASSERT_TRUE(magick(gradientFromOneColumn({"-size", "3000x3000", "gradient:red-blue", "-colors",
                                              "256", "-type", "Palette", "BMP3:" + file})));
    const qint64 bytes = ThumbUtil::decodeBytes(file, 160, 160);
    ASSERT_GT(bytes, 3000LL * 3000 * 5);
    const int below = int((bytes - 1) / (1024 * 1024));
    const int enough = int((bytes + 1024 * 1024 - 1) / (1024 * 1024));
    Failure why = Failure::None;
    QBuffer refused, made;
    {
        const AllocationLimit limit(below);
        EXPECT_FALSE(ThumbUtil::makeThumbnail(file, &refused, 160, 160, &why));
        EXPECT_EQ(why, Failure::TooLarge);
    }
    {
        const AllocationLimit limit(enough);
        EXPECT_TRUE(ThumbUtil::makeThumbnail(file, &made, 160, 160, &why));
        EXPECT_EQ(why, Failure::None);
    }
}

} // namespace thumbutilpreview_test

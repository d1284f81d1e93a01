// ThumbUtil: previews through the framework's readers with shrink-on-load.
// Fixtures are made at test time by ImageMagick's convert (and python3 for
// hand-written bomb headers); outputs are checked by identify, an
// independent reader of the PNG written.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "daemon/thumbutil.h"
#include "daemon/thumbutil_p.h"
#include "tools_fixture.h"

namespace thumbutil_test
{

using namespace DaemonTest;

namespace
{

struct SizeCase
{
    const char *name;
    const char *size;       // of the gradient convert draws
    const char *output;     // convert's output specification, file name last
    const char *identified; // identify's answer for the thumbnail
};

class ThumbUtilTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString &name) const { return dir.filePath(name); }

    // Runs makeThumbnail into a buffer, writes the bytes out and asks
    // identify what they are.
    QString thumbnailIdentity(const QString &input, int width = 160, int height = 160)
    {
        QBuffer buffer;
        if (!ThumbUtil::makeThumbnail(input, &buffer, width, height)) return "failed";
        EXPECT_FALSE(buffer.isOpen());
        const QString out = input + ".thumb.png";
        EXPECT_TRUE(writeFile(out, buffer.data()));
        return identify(out);
    }

    // The case's gradient in its reader's format; its path, or empty when
    // convert failed.
    QString drawSample(const SizeCase &c)
    {
        QStringList output = QString::fromLatin1(c.output).split('|');
        const QString file = path(output.last().section(':', -1));
        output.last() =
            output.last().contains(':') ? output.last().section(':', 0, 0) + ":" + file : file;
        return magick(QStringList{"-size", c.size, "gradient:red-blue"} + output) ? file
                                                                                  : QString();
    }

    QTemporaryDir dir;
};

// The box is the default 160 by 160; each row is one reader and one size rule.
const SizeCase sizeCases[] = {
    {"wide jpeg", "1600x400", "wide.jpg", "PNG 160 40"},
    {"tall png rounds down", "100x300", "tall.png", "PNG 53 160"},
    {"small bmp kept", "120x90", "small.bmp", "PNG 120 90"},
    {"exact box kept", "160x160", "exact.png", "PNG 160 160"},
    {"large jpeg shrinks on load", "3000x2000", "large.jpg", "PNG 160 106"},
    {"progressive jpeg", "1200x900", "-interlace|JPEG|progressive.jpg", "PNG 160 120"},
    {"cmyk jpeg", "1200x900", "-colorspace|CMYK|cmyk.jpg", "PNG 160 120"},
    {"8-bit png", "1000x500", "PNG24:rgb8.png", "PNG 160 80"},
    {"16-bit png", "1000x500", "-depth|16|PNG48:rgb16.png", "PNG 160 80"},
    {"palette png", "1000x500", "PNG8:palette.png", "PNG 160 80"},
    {"gif", "500x1000", "anim.gif", "PNG 80 160"},
    {"tiff", "800x600", "photo.tif", "PNG 160 120"},
    {"webp", "2000x1000", "photo.webp", "PNG 160 80"},
    {"png named jpg", "640x480", "PNG24:png-inside.jpg", "PNG 160 120"},
    {"jpeg named png", "640x480", "JPEG:jpeg-inside.png", "PNG 160 120"},
    {"gif named tif", "640x480", "GIF:gif-inside.tif", "PNG 160 120"},
};

} // namespace

TEST_F(ThumbUtilTest, ScalesEveryReaderIntoTheBox)
{
    for (const SizeCase &c : sizeCases)
    {
        SCOPED_TRACE(c.name);
        const QString file = drawSample(c);
        ASSERT_FALSE(file.isEmpty());
        EXPECT_EQ(thumbnailIdentity(file), c.identified);
    }
}

// A render worker reads the header once for its grant and decodes from the
// same reader afterwards: the estimate and the PNG are those of a fresh
// read of each, for every reader, with the allocation limit changed in
// between as a grant changes it.
TEST_F(ThumbUtilTest, OneFileForTheEstimateAndThePreviewGivesWhatEachGivesAlone)
{
    const int limitBefore = QImageReader::allocationLimit();
    for (const SizeCase &c : sizeCases)
    {
        SCOPED_TRACE(c.name);
        const QString file = drawSample(c);
        ASSERT_FALSE(file.isEmpty());
        const qint64 alone = ThumbUtil::decodeBytes(file, 160, 160);
        QBuffer single;
        ASSERT_TRUE(ThumbUtil::makeThumbnail(file, &single, 160, 160));

        ThumbUtil::PreviewFile preview(file);
        EXPECT_EQ(preview.decodeBytes(160, 160), alone);
        QImageReader::setAllocationLimit(int(alone / (1024 * 1024)) + 1);
        QBuffer shared;
        ThumbUtil::Failure why = ThumbUtil::Failure::Corrupt;
        EXPECT_TRUE(preview.makeThumbnail(&shared, 160, 160, &why));
        QImageReader::setAllocationLimit(limitBefore);
        EXPECT_EQ(why, ThumbUtil::Failure::None);
        EXPECT_EQ(shared.data(), single.data());
    }
}

TEST_F(ThumbUtilTest, KeepsTransparency)
{
    const QString file = path("alpha.png");
    ASSERT_TRUE(magick({"-size", "400x200", "xc:none", "-fill", "red", "-draw",
                        "circle 200,100 200,150", "PNG32:" + file}));
    QBuffer buffer;
    ASSERT_TRUE(ThumbUtil::makeThumbnail(file, &buffer, 160, 160));
    const QString out = path("alpha.thumb.png");
    ASSERT_TRUE(writeFile(out, buffer.data()));
    QByteArray corner, centre;
    ASSERT_EQ(
        runTool("convert", {out, "-format", "%[fx:p{0,0}.a] %[fx:p{80,40}.a]", "info:"}, &corner),
        0);
    EXPECT_EQ(QString::fromLatin1(corner).trimmed(), "0 1");
    EXPECT_EQ(identify(out), "PNG 160 80");
}

TEST_F(ThumbUtilTest, ShrinkOnLoadMatchesAFullDecode)
{
    // The reduced decode must change the speed, not the picture: same size,
    // and every pixel within a few levels of the full decode's.
    const QString file = path("photo.jpg");
    ASSERT_TRUE(
        magick({"-size", "2400x1600", "plasma:fractal", "-seed", "7", "-quality", "90", file}));
    const QImage reduced =
        ThumbUtil::loadScaledImage(file, 160, 160, ThumbUtil::Decode::ShrinkOnLoad);
    const QImage full = ThumbUtil::loadScaledImage(file, 160, 160, ThumbUtil::Decode::Full);
    ASSERT_EQ(reduced.size(), QSize(160, 106));
    ASSERT_EQ(full.size(), reduced.size());
    const QImage a = reduced.convertToFormat(QImage::Format_RGB32);
    const QImage b = full.convertToFormat(QImage::Format_RGB32);
    double total = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
        {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            total += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                     std::abs(qBlue(p) - qBlue(q));
        }
    EXPECT_LT(total / (a.width() * a.height() * 3), 4.0);
}

TEST_F(ThumbUtilTest, AnEmptyBoxFailsEveryImage)
{
    const QString file = path("any.png");
    ASSERT_TRUE(magick({"-size", "100x50", "gradient:", file}));
    const QSize boxes[] = {{0, 0}, {0, 160}, {160, 0}, {-1, 160}, {160, -5}};
    for (const QSize &box : boxes)
    {
        SCOPED_TRACE(QString("%1x%2").arg(box.width()).arg(box.height()).toStdString());
        EXPECT_TRUE(ThumbUtil::loadScaledImage(file, box.width(), box.height()).isNull());
        QBuffer buffer;
        EXPECT_FALSE(ThumbUtil::makeThumbnail(file, &buffer, box.width(), box.height()));
        EXPECT_TRUE(buffer.data().isEmpty());
        EXPECT_FALSE(buffer.isOpen());
    }
}

TEST_F(ThumbUtilTest, ALineOfPixelsStaysALine)
{
    // 4000 by 2 into 160 by 160 would round to 160 by 0: a side is never
    // less than one pixel.
    const QString file = path("line.png");
    ASSERT_TRUE(magick({"-size", "4000x2", "xc:blue", file}));
    EXPECT_EQ(ThumbUtil::loadScaledImage(file, 160, 160).size(), QSize(160, 1));
    EXPECT_EQ(thumbnailIdentity(file), "PNG 160 1");
}

TEST_F(ThumbUtilTest, RefusesDamagedFilesAndBombs)
{
    const QString jpeg = path("whole.jpg");
    ASSERT_TRUE(magick({"-size", "800x600", "plasma:", "-quality", "85", jpeg}));
    const QByteArray bytes = readFile(jpeg);
    const qsizetype frameHeader = bytes.indexOf("\xff\xc0");
    const qsizetype scan = bytes.indexOf("\xff\xda");
    ASSERT_GT(frameHeader, 0);
    ASSERT_GT(scan, frameHeader);
    ASSERT_TRUE(writeFile(path("no-frame.jpg"), bytes.left(frameHeader)));
    ASSERT_TRUE(writeFile(path("text.png"), "not an image at all\n"));
    ASSERT_TRUE(writeFile(path("empty.gif"), QByteArray()));

    // Hand-written headers announcing far more pixels than the readers take:
    // a PNG of 10^5 by 10^5 (with a real first row of data: read row by row,
    // it is found cut), a GIF of the largest screen its 16-bit fields can
    // hold; and a whole, valid PNG of 6000 by 6000 RGBA pixels (144 MB
    // decoded whole, above the default 128 MiB), which the row-by-row
    // reduced decode previews within the limit.
    const char *bombs = R"(
import struct, sys, zlib
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
n = 100000
row = zlib.compress(b'\0' * (n * 4 + 1))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', n, n, 8, 6, 0, 0, 0)) \
      + chunk(b'IDAT', row) + chunk(b'IEND', b'')
open(sys.argv[1], 'wb').write(png)
g = 65535
gif = b'GIF89a' + struct.pack('<HHBBB', g, g, 0, 0, 0) \
      + b'\x2c' + struct.pack('<HHHHB', 0, 0, g, g, 0) + b'\x02\x02\x44\x01\x00\x3b'
open(sys.argv[2], 'wb').write(gif)
m = 6000
z = zlib.compressobj(9)
data = b''.join(z.compress(b'\0' * (m * 4 + 1)) for _ in range(m)) + z.flush()
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', m, m, 8, 6, 0, 0, 0)) \
      + chunk(b'IDAT', data) + chunk(b'IEND', b'')
open(sys.argv[3], 'wb').write(png)
)";
    ASSERT_EQ(runTool(python3(),
                      {"-c", bombs, path("bomb.png"), path("bomb.gif"), path("over-limit.png")}),
              0);
    ASSERT_EQ(identify(path("over-limit.png")), "PNG 6000 6000");

    struct Refused
    {
        const char *name;
        ThumbUtil::Failure why;
    };
    const Refused refused[] = {
        {"no-frame.jpg", ThumbUtil::Failure::Corrupt},
        {"text.png", ThumbUtil::Failure::NotAnImage},
        {"empty.gif", ThumbUtil::Failure::NotAnImage},
        {"bomb.png", ThumbUtil::Failure::Corrupt},
        {"bomb.gif", ThumbUtil::Failure::TooLarge},
        {"missing.png", ThumbUtil::Failure::NotAnImage},
    };
    for (const Refused &r : refused)
    {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(ThumbUtil::loadScaledImage(path(r.name), 160, 160).isNull());
        QBuffer buffer;
        ThumbUtil::Failure why = ThumbUtil::Failure::None;
        EXPECT_FALSE(ThumbUtil::makeThumbnail(path(r.name), &buffer, 160, 160, &why));
        EXPECT_TRUE(buffer.data().isEmpty());
        EXPECT_EQ(why, r.why);
    }
    EXPECT_EQ(thumbnailIdentity(path("over-limit.png")), "PNG 160 160");
}

// A read the reader refused at its allocation limit is a file too large for
// the memory granted, not a damaged one; a damaged file stays "cut or
// corrupt" at any limit.
TEST_F(ThumbUtilTest, ADamagedPngEndsAsTheFrameworksReaderEndsIt)
{
    // Each layout the row path reads, damaged: cut in half; a byte of its
    // image data changed (the chunk's CRC then wrong); the same with the
    // CRC made right, so that only zlib's own check of the stream can tell.
    // The framework's reader (a whole decode) is the oracle.
    const char *damage = R"(
import struct, sys, zlib
path, how = sys.argv[1], sys.argv[2]
d = bytearray(open(path, 'rb').read())
if how == 'cut':
    d = d[:len(d) // 2]
else:
    i, last = 8, None
    while i + 8 <= len(d):
        n, = struct.unpack('>I', d[i:i + 4])
        if d[i + 4:i + 8] == b'IDAT' and n > 64: last = (i, n)
        i += 12 + n
    i, n = last
    d[i + 8 + n // 2] ^= 0x10
    if how == 'stream':
        d[i + 8 + n:i + 12 + n] = struct.pack('>I', zlib.crc32(bytes(d[i + 4:i + 8 + n])))
open(path, 'wb').write(bytes(d))
)";
    struct Layout
    {
        const char *name;
        QStringList drawn; // convert's arguments before the file
        const char *prefix;
    };
    const Layout layouts[] = {
        {"rgb", {"-size", "800x600", "plasma:"}, "PNG24:"},
        {"palette", {"-size", "800x600", "plasma:", "-colors", "64"}, "PNG8:"},
        {"grey16",
         {"-size", "800x600", "gradient:white-black", "-colorspace", "Gray", "-depth", "16"},
         ""},
        {"rgba16", {"-size", "800x600", "gradient:#ff000020-#0000ffff", "-depth", "16"}, "PNG64:"},
        {"interlaced", {"-size", "1600x1200", "plasma:", "-interlace", "PNG"}, "PNG24:"},
    };
    for (const Layout &layout : layouts)
    {
        for (const char *how : {"cut", "crc", "stream"})
        {
            const QString name = QString("%1-%2.png").arg(layout.name, how);
            SCOPED_TRACE(name.toStdString());
            const QString file = path(name);
            ASSERT_TRUE(magick(
                plasmaDrawnOnce(dir.path(), layout.drawn + QStringList{layout.prefix + file})));
            ASSERT_EQ(runTool(python3(), {"-c", damage, file, how}), 0);
            ThumbUtil::Failure full = ThumbUtil::Failure::None;
            const QImage whole =
                ThumbUtil::loadScaledImage(file, 160, 160, ThumbUtil::Decode::Full, &full);
            QStringList said;
            ThumbUtil::PreviewFile preview(file);
            preview.setMessageSink([&said](int, const QString &text) { said << text; });
            QBuffer buffer;
            ThumbUtil::Failure why = ThumbUtil::Failure::TooLarge;
            EXPECT_EQ(preview.makeThumbnail(&buffer, 160, 160, &why), !whole.isNull());
            EXPECT_EQ(why, full);
            if (whole.isNull())
            {
                EXPECT_EQ(why, ThumbUtil::Failure::Corrupt);
                EXPECT_FALSE(said.filter(QRegularExpression("^libpng error: .")).isEmpty())
                    << said.join('\n').toStdString();
            }
        }
    }
}

TEST_F(ThumbUtilTest, ALibpngWarningReachesTheSinkOnce)
{
    // A text chunk with a wrong CRC before the image data: libpng drops it
    // with a warning, and the preview is made. Neither the header read for
    // the estimate nor the decode may say it a second time.
    const QString file = path("text-crc.png");
    ASSERT_TRUE(magick({"-size", "400x300", "gradient:red-blue", "PNG24:" + file}));
    const char *insert = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
body = b'Comment\0hello'
bad = struct.pack('>I', len(body)) + b'tEXt' + body + b'\0\0\0\0'
at = 8 + 25
open(sys.argv[1], 'wb').write(d[:at] + bad + d[at:])
)";
    ASSERT_EQ(runTool(python3(), {"-c", insert, file}), 0);
    QStringList said;
    ThumbUtil::PreviewFile preview(file);
    preview.setMessageSink([&said](int, const QString &text) { said << text; });
    EXPECT_GT(preview.decodeBytes(160, 160), 0);
    QBuffer buffer;
    ASSERT_TRUE(preview.makeThumbnail(&buffer, 160, 160, nullptr));
    EXPECT_EQ(said, QStringList{"libpng warning: tEXt: CRC error"});
}

TEST_F(ThumbUtilTest, AReadRefusedAtTheAllocationLimitIsTooLarge)
{
    const QString jpeg = path("large.jpg");
    ASSERT_TRUE(magick(
        plasmaDrawnOnce(dir.path(), {"-size", "3000x2000", "plasma:", "-quality", "85", jpeg})));
    // A progressive JPEG keeps every coefficient while it decodes: past the
    // decoder's own memory limit (JPEGMEM, read at each decode) it gives up.
    ASSERT_TRUE(
        magick(plasmaDrawnOnce(dir.path(), {"-size", "3000x2000", "plasma:", "-interlace", "JPEG",
                                            "-quality", "85", path("progressive.jpg")})));
    const QByteArray bytes = readFile(jpeg);
    const qsizetype frameHeader = bytes.indexOf("\xff\xc0");
    ASSERT_GT(frameHeader, 0);
    ASSERT_TRUE(writeFile(path("no-frame.jpg"), bytes.left(frameHeader)));
    const struct
    {
        const char *name;
        const char *file;
        int limitMiB;             // 0: none
        const char *decoderLimit; // JPEGMEM, or null
        ThumbUtil::Failure why;
    } cases[] = {
        {"whole decode over the limit", "large.jpg", 2, nullptr, ThumbUtil::Failure::TooLarge},
        {"over the decoder's own limit", "progressive.jpg", 0, "1M", ThumbUtil::Failure::TooLarge},
        {"damaged, no limit", "no-frame.jpg", 0, nullptr, ThumbUtil::Failure::Corrupt},
        {"damaged, within a limit", "no-frame.jpg", 256, nullptr, ThumbUtil::Failure::Corrupt},
    };
    const int before = QImageReader::allocationLimit();
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        QImageReader::setAllocationLimit(c.limitMiB);
        if (c.decoderLimit) qputenv("JPEGMEM", c.decoderLimit);
        QImageReader reader(path(c.file));
        ThumbUtil::Failure why = ThumbUtil::Failure::None;
        EXPECT_TRUE(ThumbUtil::readImage(reader, &why).isNull());
        EXPECT_EQ(why, c.why);
        qunsetenv("JPEGMEM");
    }
    QImageReader::setAllocationLimit(before);
    // Within the limits the same files read, and nothing is left set.
    for (const char *file : {"large.jpg", "progressive.jpg"})
    {
        QImageReader reader(path(file));
        ThumbUtil::Failure why = ThumbUtil::Failure::Corrupt;
        EXPECT_EQ(ThumbUtil::readImage(reader, &why).size(), QSize(3000, 2000)) << file;
    }
}

TEST_F(ThumbUtilTest, AJpegCutInItsScanStillGivesItsSize)
{
    // libjpeg fills what is missing of a cut scan with grey and warns; the
    // preview is then of the right size (and nothing reads past the end).
    const QString jpeg = path("whole.jpg");
    ASSERT_TRUE(magick({"-size", "800x600", "plasma:", "-quality", "85", jpeg}));
    const QByteArray bytes = readFile(jpeg);
    const qsizetype scan = bytes.indexOf("\xff\xda");
    ASSERT_GT(scan, 0);
    const QString cut = path("cut-scan.jpg");
    ASSERT_TRUE(writeFile(cut, bytes.left(scan + (bytes.size() - scan) / 2)));
    EXPECT_EQ(thumbnailIdentity(cut), "PNG 160 120");
}

TEST_F(ThumbUtilTest, DeviceStates)
{
    const QString file = path("pic.png");
    ASSERT_TRUE(magick({"-size", "320x320", "gradient:", file}));

    // An open device is written as it is and closed afterwards.
    QBuffer open;
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    EXPECT_TRUE(ThumbUtil::makeThumbnail(file, &open, 160, 160));
    EXPECT_FALSE(open.isOpen());
    EXPECT_TRUE(open.data().startsWith("\x89PNG\r\n\x1a\n"));

    // A device open for reading only takes no PNG; one that cannot be opened
    // neither. Both end closed.
    QBuffer readOnly;
    ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ThumbUtil::makeThumbnail(file, &readOnly, 160, 160));
    EXPECT_FALSE(readOnly.isOpen());
    QFile unopenable(path("no-such-folder/out.png"));
    EXPECT_FALSE(ThumbUtil::makeThumbnail(file, &unopenable, 160, 160));
    EXPECT_FALSE(unopenable.isOpen());
    EXPECT_FALSE(ThumbUtil::makeThumbnail(file, nullptr, 160, 160));
}

TEST(ThumbUtilSizes, ThumbnailAndDecodeSizes)
{
    struct Case
    {
        const char *name;
        QSize source, box, thumbnail, decode;
    };
    const Case cases[] = {
        {"wide", {1600, 400}, {160, 160}, {160, 40}, {400, 100}},
        {"tall rounds down", {100, 300}, {160, 160}, {53, 160}, {100, 300}},
        {"fits", {120, 90}, {160, 160}, {120, 90}, {120, 90}},
        {"exact", {160, 160}, {160, 160}, {160, 160}, {160, 160}},
        {"24 megapixels", {6000, 4000}, {160, 160}, {160, 106}, {375, 250}},
        {"just under twice", {639, 639}, {160, 160}, {160, 160}, {639, 639}},
        {"exactly four times", {640, 640}, {160, 160}, {160, 160}, {320, 320}},
        {"empty box", {640, 480}, {0, 160}, {}, {640, 480}},
        {"side would round to 0", {4000, 2}, {160, 160}, {160, 1}, {4000, 2}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QSize thumbnail = ThumbUtil::thumbnailSize(c.source, c.box);
        EXPECT_EQ(thumbnail, c.thumbnail);
        EXPECT_EQ(ThumbUtil::reducedDecodeSize(c.source, thumbnail), c.decode);
    }
}

} // namespace thumbutil_test

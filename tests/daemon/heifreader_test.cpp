// HEIF and AVIF through the real duvadad against the test server. The
// samples are made here by libheif's and libavif's encoders (heif-enc,
// avifenc) from pictures ImageMagick draws; every stored preview is compared
// with libheif's own decoder (heif-convert, which applies irot and imir),
// turned by the EXIF orientation where the file has no irot or imir, then
// ImageMagick's `-thumbnail 160x160`: the same size, within the 3% RMSE
// the JPEG and PNG previews are held to. Cut, empty and oversized files end
// with their reasons while the files beside them are rendered, and a
// thumbnail the file holds is decoded in place of the image only when it
// covers the preview, which the debug log says.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "engineserver_fixture.h"
#include "imagecompare_fixture.h"
#include "tools_fixture.h"

namespace heifreader_test
{

using namespace DaemonTest;

namespace
{

// An EXIF block of one orientation tag, as a JPEG's APP1 holds it; written
// into a JPEG (heif-enc keeps it and writes no irot) or given to avifenc.
const char *exifScript = R"(
import struct, sys
tiff = b'MM\x00\x2a' + struct.pack('>IH', 8, 1) \
       + struct.pack('>HHIHH', 0x0112, 3, 1, int(sys.argv[2]), 0) + struct.pack('>I', 0)
body = b'Exif\x00\x00' + tiff
if sys.argv[1].endswith('.jpg'):
    data = open(sys.argv[1], 'rb').read()
    body = data[:2] + b'\xff\xe1' + struct.pack('>H', len(body) + 2) + body + data[2:]
open(sys.argv[1], 'wb').write(body)
)";

// A 2x2 grid of 64x64 AV1 tiles whose grid and its ispe claim side by side.
const char *gridBombScript = R"(
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
side = int(sys.argv[2])
grid = data.find(b'\x00\x00\x01\x01\x00\x80\x00\x80')
ispe = data.find(b'ispe' + bytes(4) + struct.pack('>II', 128, 128))
assert grid > 0 and ispe > 0
data[grid + 4:grid + 8] = struct.pack('>HH', side, side)
data[ispe + 8:ispe + 16] = struct.pack('>II', side, side)
open(sys.argv[1], 'wb').write(data)
)";

// The 640x480 picture of the samples: a gradient with a yellow block in its
// top left corner, which shows any turn or mirroring; or translucent.
bool drawn(const QString &file, bool alpha = false)
{
    if (alpha) return magick({"-size", "640x480", "gradient:#ff000020-#0000ffff", "PNG32:" + file});
    return magick({"-size", "640x480", "gradient:red-blue", "-fill", "yellow", "-draw",
                   "rectangle 0,0 160,106", file});
}

// The program's arguments with "IN" and "OUT" replaced.
bool encode(const QString &program, const QStringList &arguments, const QString &in,
            const QString &out)
{
    QStringList args;
    for (const QString &argument : arguments)
        args << (argument == "IN" ? in : argument == "OUT" ? out : argument);
    QByteArray said;
    return runTool(program, args, &said, &said) == 0;
}

struct HeifCase
{
    const char *name; // in the depot, under //depot/
    const char *program;
    const char *arguments; // split at "|"
    bool alpha;            // drawn translucent
    int exif;              // an EXIF orientation written into the input (0: none)
    // The reference: the format's decoder (heif-convert applies irot and
    // imir, avifdec neither), then ImageMagick's options (split at "|")
    // turning the picture as the file says.
    const char *decoder;
    const char *turn;
    const char *stored; // the preview's size; null: none
    const char *reason; // the report's reason where there is none
    const char *note;   // what the debug log says of the read; null: nothing
};

const HeifCase heifCases[] = {
    // Oversized first: the files after them are rendered all the same.
    {"a-bomb.avif", "bomb", "65535", false, 0, "", "", nullptr, "too large", nullptr},
    {"a-bomb16k.avif", "bomb", "16000", false, 0, "", "", nullptr, "too large", nullptr},
    {"plain.heic", "heif-enc", "-q|90|IN|-o|OUT", false, 0, "heif-convert", "", "160x120", nullptr,
     nullptr},
    {"alpha.heic", "heif-enc", "-q|90|IN|-o|OUT", true, 0, "heif-convert", "", "160x120", nullptr,
     nullptr},
    // heif-enc keeps a JPEG's EXIF and writes no irot: the EXIF turns it.
    {"exif6.heic", "heif-enc", "-q|90|IN|-o|OUT", false, 6, "heif-convert",
     "-orient|right-top|-auto-orient", "120x160", nullptr, nullptr},
    {"exif3.heif", "heif-enc", "-q|90|IN|-o|OUT", false, 3, "heif-convert",
     "-orient|bottom-right|-auto-orient", "160x120", nullptr, nullptr},
    // A quarter turn anticlockwise, and an EXIF orientation saying the same
    // turn: turned once.
    {"irot.avif", "avifenc", "-s|8|--irot|1|--exif|EXIF|IN|OUT", false, 8, "avifdec", "-rotate|-90",
     "120x160", nullptr, nullptr},
    {"irot-libheif.avif", "avifenc", "-s|8|--irot|3|IN|OUT", false, 0, "heif-convert", "",
     "120x160", nullptr, nullptr},
    // Half a turn, then top and bottom exchanged: mirrored left to right.
    {"imir.avif", "avifenc", "-s|8|--irot|2|--imir|0|IN|OUT", false, 0, "avifdec", "-flop",
     "160x120", nullptr, nullptr},
    {"alpha.avif", "avifenc", "-s|8|IN|OUT", true, 0, "avifdec", "", "160x120", nullptr, nullptr},
    {"deep.avif", "avifenc", "-s|8|-d|10|IN|OUT", false, 0, "avifdec", "", "160x120", nullptr,
     nullptr},
    // How phones store HEIC; here in AV1 tiles, which avifenc writes.
    {"grid.avif", "avifenc", "-s|8|--grid|2x2|IN|OUT", false, 0, "avifdec", "", "160x120", nullptr,
     nullptr},
    {"thumbnail.heic", "heif-enc", "-q|90|-t|320|IN|-o|OUT", false, 0, "heif-convert", "",
     "160x120", nullptr, "the embedded 320x240 thumbnail decoded, not the 640x480 image"},
    // Smaller than the preview: the image itself is decoded.
    {"small-thumbnail.heic", "heif-enc", "-q|90|-t|100|IN|-o|OUT", false, 0, "heif-convert", "",
     "160x120", nullptr, nullptr},
    {"cut.heic", "cut", "-q|90|IN|-o|OUT", false, 0, "", "", nullptr, "cut or corrupt", nullptr},
    {"empty.heic", "empty", "", false, 0, "", "", nullptr, "not an image", nullptr},
};

// The sample of case c at file; in holds its input picture.
bool makeSample(const HeifCase &c, const QString &file, const QString &folder)
{
    const QString program = QString::fromLatin1(c.program);
    if (program == "empty") return writeFile(file, QByteArray());
    if (program == "bomb")
    {
        const QString small = folder + "/bomb-tile.png";
        return magick({"-size", "128x128", "plasma:", small}) &&
               encode("avifenc", {"-s", "8", "--grid", "2x2", "IN", "OUT"}, small, file) &&
               runTool(python3(), {"-c", gridBombScript, file, c.arguments}) == 0;
    }
    const bool jpegInput = c.exif != 0 && program == "heif-enc";
    const QString in = folder + "/" + c.name + (jpegInput ? ".jpg" : ".png");
    if (!drawn(in, c.alpha)) return false;
    QStringList arguments = QString::fromLatin1(c.arguments).split('|');
    if (c.exif != 0)
    {
        const QString exif = jpegInput ? in : folder + "/" + c.name + ".exif";
        if (runTool(python3(), {"-c", exifScript, exif, QString::number(c.exif)}) != 0)
            return false;
        arguments.replaceInStrings(QRegularExpression("^EXIF$"), exif);
    }
    if (program == "cut")
    {
        if (!encode("heif-enc", arguments, in, file)) return false;
        const QByteArray bytes = readFile(file);
        return writeFile(file, bytes.left(bytes.size() / 2));
    }
    return encode(program, arguments, in, file);
}

// What the format's decoder and ImageMagick make of the file: the reference.
bool reference(const HeifCase &c, const QString &file, const QString &out)
{
    const QString decoded = file + ".decoded.png";
    QByteArray said;
    if (runTool(QString::fromLatin1(c.decoder), {file, decoded}, &said, &said) != 0) return false;
    QStringList args{decoded};
    if (*c.turn) args << QString::fromLatin1(c.turn).split('|');
    return magick(args + QStringList{"-thumbnail", "160x160", "png:" + out});
}

int translucentPixels(const Rgba &image)
{
    int count = 0;
    for (qsizetype i = 3; i < image.pixels.size(); i += 4)
        if (uchar(image.pixels.at(i)) < 0xf0) ++count;
    return count;
}

} // namespace

TEST(HeifReader, PreviewsMatchLibheifsDecoderAndBadFilesSayWhy)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const HeifCase &c : heifCases)
    {
        const QString file = server.path(QString::fromLatin1(c.name));
        ASSERT_TRUE(makeSample(c, file, folder.path())) << c.name;
        server.addRevision(QStringLiteral("//depot/") + c.name, file, 1);
    }
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    ASSERT_TRUE(run.write(".duvadad/duvadad.log.config", "Thumb.ThumbPlugin : 1\n"));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QString log = QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log")));
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    const QHash<QString, QString> thumbnails = server.thumbnails();
    for (const HeifCase &c : heifCases)
    {
        SCOPED_TRACE(c.name);
        const QString revision = QStringLiteral("//depot/") + c.name + QStringLiteral("#1");
        const QString noteLine =
            QStringLiteral("Image reader on ") + revision + QStringLiteral(": ");
        if (!c.stored)
        {
            EXPECT_FALSE(sizes.contains(revision));
            const QRegularExpression line("^Can't convert image file \\S+ \\(" +
                                          QRegularExpression::escape(revision) + "\\) \\((.*)\\)$");
            QString reason;
            for (const QString &out : result.outLines())
                if (const QRegularExpressionMatch match = line.match(out); match.hasMatch())
                    reason = match.captured(1);
            EXPECT_EQ(reason, QString::fromLatin1(c.reason)) << result.out.constData();
            continue;
        }
        ASSERT_EQ(sizes.value(revision), QString::fromLatin1(c.stored)) << result.out.constData();
        const QString ours = folder.filePath(QString::fromLatin1(c.name) + ".ours.png");
        const QString theirs = folder.filePath(QString::fromLatin1(c.name) + ".theirs.png");
        ASSERT_TRUE(writeFile(ours, QByteArray::fromHex(thumbnails.value(revision).toLatin1())));
        ASSERT_TRUE(reference(c, server.path(QString::fromLatin1(c.name)), theirs));
        const Rgba a = readRgba(ours), b = readRgba(theirs);
        ASSERT_EQ(a.size, b.size);
        EXPECT_LT(rmse(a, b), 0.03);
        EXPECT_EQ(translucentPixels(a) > 0, c.alpha);
        QString noted;
        for (const QString &line : log.split(QLatin1Char('\n')))
            if (line.contains(noteLine) && line.contains(QLatin1String("thumbnail decoded")))
                noted = line;
        if (c.note)
            EXPECT_TRUE(noted.contains(QLatin1String(c.note))) << noted.toStdString();
        else
            EXPECT_TRUE(noted.isEmpty()) << noted.toStdString();
    }
    // libheif's complaints go to the log, never the console.
    EXPECT_FALSE(result.err.contains("heif")) << result.err.constData();
}

} // namespace heifreader_test

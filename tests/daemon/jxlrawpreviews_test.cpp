// JPEG XL and camera RAW previews through the real duvadad against the test
// server, against each format's own decoder: djxl for JPEG XL, and LibRaw's
// tools for RAW (simple_dcraw -e for the embedded picture, dcraw_emu -h for
// the half-size decode), then ImageMagick's `-thumbnail 160x160` of what
// they decoded, turned as the file says. Ours and theirs are read back by
// convert as 8-bit RGBA and must agree in size and within 3% RMSE, as the
// JPEG and PNG rows of ThumbUtil's previews do. cjxl and convert make the
// JPEG XL files, the DNG writer of rawsample_fixture the RAW ones; files
// that are cut, empty or claim a huge picture get their reasons, and the
// file after such a one still gets its preview.

#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "engineserver_fixture.h"
#include "imagecompare_fixture.h"
#include "rawsample_fixture.h"
#include "tools_fixture.h"

namespace jxlrawpreviews_test
{

using namespace DaemonTest;

namespace
{

// convert draws (its arguments split at "|"; a last one ending in ":"
// names the PNG's kind), cjxl encodes with its options (split at "|").
bool drawnJxl(const QString &file, const char *drawn, const char *options)
{
    const QString png = file + ".source.png";
    QStringList args = QString::fromLatin1(drawn).split('|');
    const QString kind = args.last().endsWith(':') ? args.takeLast() : QString();
    return magick(args + QStringList{kind + png}) &&
           runTool("cjxl", QStringList{png, file} + QString::fromLatin1(options).split('|')) == 0;
}

// The TIFF orientation's name, as convert's -orient takes it.
QString orientationName(int orientation)
{
    static const char *const names[] = {"TopLeft",     "TopLeft",     "TopRight",
                                        "BottomRight", "BottomLeft",  "LeftTop",
                                        "RightTop",    "RightBottom", "LeftBottom"};
    return QString::fromLatin1(names[qBound(0, orientation, 8)]);
}

enum class Reference
{
    Djxl,     // djxl decodes the file (turned upright)
    Embedded, // simple_dcraw -e takes the embedded picture out (as stored)
    HalfSize  // dcraw_emu -h -w decodes the raw data at half size (turned)
};

struct PreviewCase
{
    const char *name;    // in the depot, under //depot/
    const char *drawn;   // JPEG XL: convert's picture; null for the others
    const char *options; // JPEG XL: cjxl's options
    DngSample dng;       // RAW: the sample, when drawn is null and the suffix is dng
    Reference reference;
    const char *identified; // identify's answer for our preview
    bool alpha;             // the preview keeps an alpha channel
};

DngSample dng(DngSample::Preview preview, QSize previewSize, int orientation)
{
    DngSample sample;
    sample.preview = preview;
    sample.previewSize = previewSize;
    sample.orientation = orientation;
    return sample;
}

const char marked[] =
    "-size|2400x1800|gradient:red-blue|-fill|yellow|-draw|rectangle 0,0 600,400|-alpha|off";

const PreviewCase previewCases[] = {
    {"lossy.jxl", marked, "-d|1", {}, Reference::Djxl, "PNG 160 120", false},
    {"lossless-alpha.jxl",
     "-size|1200x900|gradient:#ff000020-#0000ffff|-depth|8|PNG32:",
     "-d|0|-e|1",
     {},
     Reference::Djxl,
     "PNG 160 120",
     true},
    {"lossless-16-bit.jxl",
     "-size|1200x900|gradient:orange-navy|-depth|16|PNG48:",
     "-d|0|-e|1",
     {},
     Reference::Djxl,
     "PNG 160 120",
     false},
    {"grey.jxl",
     "-size|1200x900|gradient:white-black|-colorspace|Gray",
     "-d|1",
     {},
     Reference::Djxl,
     "PNG 160 120",
     false},
    // A JPEG recompressed (its orientation goes into the codestream), and
    // one whose pixels are encoded anew.
    {"turned6.jxl", nullptr, "", {}, Reference::Djxl, "PNG 120 160", false},
    {"turned8.jxl", nullptr, "-j|0|-d|1", {}, Reference::Djxl, "PNG 120 160", false},
    {"jpeg-preview.dng", nullptr, nullptr, dng(DngSample::Preview::Jpeg, {600, 450}, 1),
     Reference::Embedded, "PNG 160 120", false},
    {"rgb-preview-turned.dng", nullptr, nullptr, dng(DngSample::Preview::Rgb, {300, 225}, 6),
     Reference::Embedded, "PNG 120 160", false},
    {"no-preview-turned.dng", nullptr, nullptr, dng(DngSample::Preview::None, {}, 8),
     Reference::HalfSize, "PNG 120 160", false},
    // Smaller than the preview: the raw data is read.
    {"small-preview-half-turn.dng", nullptr, nullptr, dng(DngSample::Preview::Jpeg, {120, 90}, 3),
     Reference::HalfSize, "PNG 160 120", false},
    {"mirrored.dng", nullptr, nullptr, dng(DngSample::Preview::Jpeg, {600, 450}, 2),
     Reference::Embedded, "PNG 160 120", false},
};

bool makeSample(const PreviewCase &c, const QString &file)
{
    if (c.drawn) return drawnJxl(file, c.drawn, c.options);
    if (!c.options) return makeDng(file, c.dng);
    const QString jpeg = file + ".source.jpg";
    const int orientation = QString::fromLatin1(c.name).contains('6') ? 6 : 8;
    QStringList args{jpeg, file};
    if (*c.options) args << QString::fromLatin1(c.options).split('|');
    return orientedJpeg(jpeg, orientation) && runTool("cjxl", args) == 0;
}

// The reference preview of file into theirs (a PNG).
testing::AssertionResult referencePreview(const PreviewCase &c, const QString &file,
                                          const QString &theirs)
{
    QString decoded;
    QStringList turn;
    switch (c.reference)
    {
    case Reference::Djxl:
        decoded = file + ".djxl.png";
        if (runTool("djxl", {file, decoded}) != 0) return testing::AssertionFailure() << "djxl";
        break;
    case Reference::Embedded:
    {
        if (runTool("simple_dcraw", {"-e", file}) != 0)
            return testing::AssertionFailure() << "simple_dcraw -e";
        const QFileInfo info(file);
        const QStringList written =
            info.dir().entryList({info.fileName() + ".thumb.*"}, QDir::Files);
        if (written.size() != 1) return testing::AssertionFailure() << "no thumbnail written";
        decoded = info.dir().filePath(written.first());
        // Taken out as stored: the file's orientation turns it.
        turn << "-orient" << orientationName(c.dng.orientation) << "-auto-orient";
        break;
    }
    case Reference::HalfSize:
        if (runTool("dcraw_emu", {"-h", "-w", file}) != 0)
            return testing::AssertionFailure() << "dcraw_emu";
        decoded = file + ".ppm";
        break;
    }
    if (!magick(QStringList{decoded} + turn +
                QStringList{"-thumbnail", "160x160", "png:" + theirs}))
        return testing::AssertionFailure() << "convert -thumbnail";
    return testing::AssertionSuccess();
}

// The lines of the run's output that say a file has no preview.
QStringList failureLines(const DuvadadResult &result, const QString &revision)
{
    return result.outLines().filter(QRegularExpression(
        "^Can't convert image file .* \\(" + QRegularExpression::escape(revision) + "\\)"));
}

} // namespace

TEST(JxlRawPreviews, MatchEachFormatsOwnDecoderThroughTheDaemon)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    for (const PreviewCase &c : previewCases)
    {
        const QString file = server.path(QString::fromLatin1(c.name));
        ASSERT_TRUE(makeSample(c, file)) << c.name;
        server.addRevision(QStringLiteral("//depot/") + c.name, file, 1);
    }
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    // The render's debug lines, which say what a RAW file's preview was
    // made of.
    ASSERT_TRUE(run.write(".duvadad/duvadad.log.config", "Thumb.ThumbPlugin : 1\n"));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    const QString log = QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log")));
    const QHash<QString, QString> stored = server.thumbnails();
    for (const PreviewCase &c : previewCases)
    {
        SCOPED_TRACE(c.name);
        const QString file = server.path(QString::fromLatin1(c.name));
        const QString revision = QStringLiteral("//depot/") + c.name + QStringLiteral("#1");
        ASSERT_TRUE(stored.contains(revision)) << result.out.constData();
        const QString ours = file + ".ours.png";
        const QString theirs = file + ".theirs.png";
        ASSERT_TRUE(writeFile(ours, QByteArray::fromHex(stored.value(revision).toLatin1())));
        ASSERT_TRUE(referencePreview(c, file, theirs));
        EXPECT_EQ(identify(ours), c.identified);
        const Rgba a = readRgba(ours), b = readRgba(theirs);
        ASSERT_EQ(a.size, b.size);
        EXPECT_LT(rmse(a, b), 0.03);
        QByteArray channels;
        ASSERT_EQ(runTool("identify", {"-format", "%[channels]", ours}, &channels), 0);
        EXPECT_EQ(channels.trimmed(), c.alpha ? "srgba" : "srgb");
        const QString note = QStringLiteral("Image reader on ") + revision + QStringLiteral(": ");
        if (c.reference == Reference::Embedded)
        {
            EXPECT_TRUE(log.contains(note + QStringLiteral("the embedded %1x%2 preview decoded, "
                                                           "not the 1200x900 raw data")
                                                .arg(c.dng.previewSize.width())
                                                .arg(c.dng.previewSize.height())))
                << log.toStdString();
        }
        if (c.reference == Reference::HalfSize)
        {
            EXPECT_TRUE(log.contains(note + "the 1200x900 raw data decoded at half size"))
                << log.toStdString();
        }
    }
    EXPECT_EQ(result.err, QByteArray()) << result.err.constData();
}

namespace
{

// A bare codestream whose size header claims 65535 by 65535 pixels, with
// the default metadata and no frame: its header is whole, its data missing.
const char jxlBombScript[] = R"(
import sys
fields = [(0, 1), (2, 2), (65534, 18), (0, 3), (2, 2), (65534, 18), (1, 1)]
value, width = 0, 0
for v, n in fields:
    value |= v << width
    width += n
open(sys.argv[1], 'wb').write(b'\xff\x0a' + value.to_bytes((width + 7) // 8, 'little'))
)";

bool cutInHalf(const QString &file)
{
    const QByteArray bytes = readFile(file);
    return !bytes.isEmpty() && writeFile(file, bytes.left(bytes.size() / 2));
}

struct ReasonCase
{
    const char *name; // in the depot, under //depot/
    bool (*make)(const QString &file);
    const char *reason; // the end of the file's line
};

const ReasonCase reasonCases[] = {
    {"cut.jxl",
     [](const QString &file) { return drawnJxl(file, marked, "-d|1") && cutInHalf(file); },
     "(cut or corrupt)"},
    {"empty.jxl", [](const QString &file) { return writeFile(file, QByteArray()); },
     "(not an image)"},
    {"bomb.jxl",
     [](const QString &file) {
         return runTool(python3(), {"-c", QString::fromLatin1(jxlBombScript), file}) == 0;
     },
     "(too large)"},
    // Cut inside the raw data, which no embedded picture stands in for.
    {"cut.dng",
     [](const QString &file)
     { return makeDng(file, dng(DngSample::Preview::None, {}, 1)) && cutInHalf(file); },
     "(cut or corrupt)"},
    {"empty.dng", [](const QString &file) { return writeFile(file, QByteArray()); },
     "(not an image)"},
    // The raw directory claims 60000 by 40000 sensor pixels (LibRaw takes
    // no side above 64000 for a RAW at all).
    {"bomb.dng",
     [](const QString &file)
     {
         DngSample sample = dng(DngSample::Preview::None, {}, 1);
         sample.claimed = QSize(60000, 40000);
         return makeDng(file, sample);
     },
     "(too large)"},
};

} // namespace

TEST(JxlRawPreviews, CutEmptyAndBombFilesSayWhyAndTheNextFileIsRendered)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid() && run.isValid());
    const QString next = server.path(QStringLiteral("next.jxl"));
    ASSERT_TRUE(drawnJxl(next, "-size|640x480|gradient:red-blue", "-d|1"));
    for (const ReasonCase &c : reasonCases)
    {
        const QString file = server.path(QString::fromLatin1(c.name));
        ASSERT_TRUE(c.make(file)) << c.name;
        server.addRevision(QStringLiteral("//depot/") + c.name, file, 1);
        // After each, a file that renders.
        server.addRevision(QStringLiteral("//depot/after-") + c.name + QStringLiteral(".jxl"), next,
                           1);
    }
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    for (const ReasonCase &c : reasonCases)
    {
        SCOPED_TRACE(c.name);
        const QString revision = QStringLiteral("//depot/") + c.name + QStringLiteral("#1");
        const QStringList lines = failureLines(result, revision);
        ASSERT_EQ(lines.size(), 1) << result.out.constData();
        EXPECT_TRUE(lines.first().endsWith(QLatin1String(c.reason))) << lines.first().toStdString();
        EXPECT_FALSE(sizes.contains(revision));
        EXPECT_EQ(sizes.value(QStringLiteral("//depot/after-") + c.name + QStringLiteral(".jxl#1")),
                  QStringLiteral("160x120"));
    }
    EXPECT_EQ(result.err, QByteArray()) << result.err.constData();
}

} // namespace jxlrawpreviews_test

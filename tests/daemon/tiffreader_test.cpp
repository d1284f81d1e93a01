// TIFF layouts through the real duvadad against the test server: a 16-bit
// CMYK TIFF (which ImageMagick reads, the oracle that made it) is rendered;
// a layout no reader takes ends with "(unsupported TIFF layout)"; and what
// the TIFF readers say about a file, ours or the framework's, reaches the
// daemon's log naming the revision, never its standard error. python3 judges
// the stored previews.

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace tiffreader_test
{

using namespace DaemonTest;

namespace
{

// A 64 by 48 grey TIFF of 12-bit samples, uncompressed, in one strip: a
// sample size neither libtiff's RGBA reader nor ours takes.
const char *twelveBitScript = R"(
import struct, sys
w, h = 64, 48
data = bytes(range(256)) * (w * 12 // 8 * h // 256 + 1)
data = data[:w * 12 // 8 * h]
entries = [(256, 3, 1, w), (257, 3, 1, h), (258, 3, 1, 12), (259, 3, 1, 1), (262, 3, 1, 1),
           (273, 4, 1, 8), (277, 3, 1, 1), (278, 3, 1, h), (279, 4, 1, len(data))]
ifd = struct.pack('<H', len(entries))
for tag, kind, count, value in entries:
    ifd += struct.pack('<HHI', tag, kind, count) + (struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value))
ifd += struct.pack('<I', 0)
open(sys.argv[1], 'wb').write(b'II*\0' + struct.pack('<I', 8 + len(data)) + data + ifd)
)";

// The first half of a file, as a print cut short would leave it.
bool cutInHalf(const QString &file)
{
    const QByteArray bytes = readFile(file);
    return writeFile(file, bytes.left(bytes.size() / 2));
}

struct TiffCase
{
    const char *name; // in the depot, under //depot/
    // convert's options after the size and before the file (split at "|");
    // null: the 12-bit file.
    const char *drawn;
    bool cut;           // the file is cut in half
    const char *stored; // the preview's size; null: none, and its line
    const char *reason; // the reason the line ends with
    const char *logged; // a text the log holds on a line naming the file
};

const TiffCase tiffCases[] = {
    {"cmyk16.tif", "gradient:orange-navy|-colorspace|CMYK|-depth|16", false, "160x120", nullptr,
     nullptr},
    // Planes of CMYK go to the framework's reader, which takes them.
    {"cmyk16-planes.tif", "gradient:orange-navy|-colorspace|CMYK|-depth|16|-interlace|plane", false,
     "160x120", nullptr, nullptr},
    {"twelve.tif", nullptr, false, nullptr, "unsupported TIFF layout", "12-bit samples"},
    // Cut before its directory (convert writes it last): libtiff's
    // complaints come through the handlers of our reader and through its
    // process-wide ones, which the framework's reader uses.
    {"cut.tif", "plasma:|-compress|lzw", true, nullptr, "cut or corrupt", "TIFF directory"},
    {"cut-planes.tif", "plasma:|-interlace|plane|-compress|lzw", true, nullptr, "cut or corrupt",
     "TIFF directory"},
};

} // namespace

TEST(TiffReader, LayoutsAndTheReadersMessages)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    // The plasma both cut files are drawn from.
    QTemporaryDir drawn;
    ASSERT_TRUE(drawn.isValid());
    for (const TiffCase &c : tiffCases)
    {
        const QString file = server.path(QString::fromLatin1(c.name));
        if (c.drawn)
        {
            ASSERT_TRUE(magick(plasmaDrawnOnce(
                drawn.path(), QStringList{"-size", "1200x900"} +
                                  QString::fromLatin1(c.drawn).split('|') + QStringList{file})))
                << c.name;
        }
        else
        {
            ASSERT_EQ(runTool(python3(), {"-c", twelveBitScript, file}), 0);
        }
        if (c.cut)
        {
            ASSERT_TRUE(cutInHalf(file));
        }
        server.addRevision(QStringLiteral("//depot/") + c.name, file, 1);
    }
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QString log = QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log")));
    const QHash<QString, QString> sizes = server.thumbnailSizes();
    for (const TiffCase &c : tiffCases)
    {
        SCOPED_TRACE(c.name);
        const QString revision = QStringLiteral("//depot/") + c.name + QStringLiteral("#1");
        // "Can't convert image file /tmp/.../x (//depot/n#1) (reason)": the
        // printed file's name, which the log's lines name too.
        const QRegularExpression failure("^Can't convert image file (\\S+) \\(" +
                                         QRegularExpression::escape(revision) + "\\)(.*)$");
        QString printed, reason;
        for (const QString &line : result.outLines())
        {
            const QRegularExpressionMatch match = failure.match(line);
            if (!match.hasMatch()) continue;
            printed = match.captured(1);
            reason = match.captured(2).trimmed();
        }
        if (c.stored)
        {
            EXPECT_EQ(sizes.value(revision), QString::fromLatin1(c.stored));
            EXPECT_TRUE(printed.isEmpty()) << result.out.constData();
            continue;
        }
        EXPECT_FALSE(sizes.contains(revision));
        ASSERT_FALSE(printed.isEmpty()) << result.out.constData();
        EXPECT_EQ(reason, QStringLiteral("(") + c.reason + QLatin1Char(')'));
        // The readers' lines name the revision, not the printed file.
        bool named = false;
        for (const QString &line : log.split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("Image reader on ") + revision +
                              QStringLiteral(": ")) &&
                line.contains(QLatin1String(c.logged)))
                named = true;
        EXPECT_TRUE(named) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("Image reader on ") + printed))
            << log.toStdString();
    }
    // Neither libtiff's nor the framework's readers write to the console.
    EXPECT_FALSE(result.err.contains("TIFF")) << result.err.constData();
    EXPECT_FALSE(result.err.contains("Sorry")) << result.err.constData();
    EXPECT_FALSE(result.err.contains("Decode")) << result.err.constData();
}

} // namespace tiffreader_test

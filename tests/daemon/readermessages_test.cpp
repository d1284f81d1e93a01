// What the image libraries say about a cut or corrupt file, through the
// real duvadad against the test server: each format's complaint reaches the
// daemon's log once, on a line naming the revision ("Image reader on
// //depot/x#1: ..."), never the printed temporary file, and nothing reaches
// standard error; so is what they say of a converter's output. ImageMagick's
// convert makes the pictures, python3 cuts them.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace readermessages_test
{

using namespace DaemonTest;

namespace
{

// Keeps the first half of a file, or turns the bytes at an offset around.
const char *damageScript = R"(
import sys
path, how = sys.argv[1], sys.argv[2]
data = bytearray(open(path, 'rb').read())
if how == 'cut':
    data = data[:len(data) // 2]
else:
    offset = int(how)
    data[offset:offset + 4] = bytes(b ^ 0xff for b in data[offset:offset + 4])
open(path, 'wb').write(bytes(data))
)";

struct ReaderCase
{
    const char *name;   // in the depot, under //depot/
    const char *drawn;  // convert's picture, before the file
    const char *damage; // "cut", or the offset of four bytes turned around
    // A text the library says, on its line of the log; null: the reader
    // says nothing of the file (only the report line names it).
    const char *said;
};

const ReaderCase readerCases[] = {
    // The header chunk's checksum (bytes 29 to 32) is wrong.
    {"crc.png", "gradient:red-black", "29", "IHDR: CRC error"},
    {"cut.png", "plasma:", "cut", "Read Error"},
    {"cut.jpg", "plasma:", "cut", "premature end of data segment"},
    {"cut.tif", "plasma:", "cut", "TIFF directory"},
    {"cut.webp", "plasma:", "cut", "the file is cut"},
    {"cut.gif", "plasma:", "cut", nullptr},
    // A PNG under a suffix a conversion claims (cp): the readers read the
    // converter's output back.
    {"crc.raw", "gradient:red-black", "29", "IHDR: CRC error"},
};

} // namespace

TEST(ReaderMessages, EachLibrarysComplaintIsLoggedOnceNamingTheRevision)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    for (const ReaderCase &c : readerCases)
    {
        const QString file = server.path(QString::fromLatin1(c.name));
        const QString written = file.endsWith(".raw") ? QStringLiteral("png:") + file : file;
        // A fixed seed: the same plasma, so the same bytes cut, at every run.
        ASSERT_TRUE(
            magick({"-seed", "7", "-size", "400x300", QString::fromLatin1(c.drawn), written}))
            << c.name;
        ASSERT_EQ(runTool(python3(), {"-c", damageScript, file, QString::fromLatin1(c.damage)}), 0);
        server.addRevision(QStringLiteral("//depot/") + c.name, file, 1);
    }
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QJsonArray conversions{QJsonObject{{"extensions", QJsonArray{"raw"}},
                                             {"execPath", "/bin/cp"},
                                             {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}}}};
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData();
    const QStringList log =
        QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log"))).split(QLatin1Char('\n'));
    const QString temporary = run.filePath("tmp");
    for (const ReaderCase &c : readerCases)
    {
        SCOPED_TRACE(c.name);
        const QString prefix =
            QStringLiteral("Image reader on //depot/") + c.name + QStringLiteral("#1: ");
        QStringList lines;
        for (const QString &line : log)
            if (line.contains(prefix)) lines.append(line.mid(line.indexOf(prefix)));
        if (!c.said)
        {
            EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
            continue;
        }
        EXPECT_FALSE(lines.isEmpty()) << log.join('\n').toStdString();
        // Once each; none names the printed file, nor the name a library
        // opened it under.
        EXPECT_EQ(lines.removeDuplicates(), 0) << lines.join('\n').toStdString();
        EXPECT_FALSE(lines.filter(QLatin1String(c.said), Qt::CaseInsensitive).isEmpty())
            << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.filter(temporary).isEmpty()) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines.filter(QRegularExpression("\\b(foo|tiff): ")).isEmpty())
            << lines.join('\n').toStdString();
    }
    EXPECT_TRUE(log.filter(QStringLiteral("Image reader on ") + temporary).isEmpty());
    EXPECT_EQ(result.err, QByteArray()) << result.err.constData();
}

} // namespace readermessages_test

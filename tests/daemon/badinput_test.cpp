// Bad input through the whole daemon, the real duvadad against the loopback
// test server: damaged and cut JPEG, PNG, GIF and TIFF files, empty files,
// headers announcing 10^5 by 10^5 pixels, a converter that hangs and one
// that writes garbage, and files that are gone from the server when they
// are printed. Every file ends with a preview (judged by python3) or a line
// of the daemon naming it; the changes end, the counter moves past them and
// the daemon ends as it should. The damaged files are cut and patched from
// ImageMagick's output by python3 at test time.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace badinput_test
{

using namespace DaemonTest;

namespace
{

// Writes the damaged files from the whole ones ImageMagick made (argv[1]
// is the folder): each one cut in half, its header overwritten, a bad CRC,
// or a hand-written header announcing far more pixels than any reader
// takes, followed by a little data.
const char damage[] = R"(
import os, struct, sys, zlib
d = sys.argv[1]
def rd(name):
    return open(os.path.join(d, name), 'rb').read()
def wr(name, data):
    open(os.path.join(d, name), 'wb').write(data)
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
for ext in ('jpg', 'gif', 'tif'):
    whole = rd('whole.' + ext)
    wr('cut.' + ext, whole[:len(whole) // 2])
    # The bytes after the signature: tables, frame and screen headers.
    wr('corrupt.' + ext, whole[:6] + bytes((i * 37 + 11) & 0xff for i in range(200))
       + whole[206:])
png = bytearray(rd('whole.png'))
png[29] ^= 0xff  # the last byte of IHDR's CRC
wr('badcrc.png', bytes(png))
for ext in ('png', 'jpg', 'gif', 'tif'):
    wr('empty.' + ext, b'')
n = 100000
wr('huge.png', b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', n, n, 8, 2, 0, 0, 0))
   + chunk(b'IDAT', zlib.compress(b'\0' * (3 * n + 1))) + chunk(b'IEND', b''))
wr('drawing.cad', b'LINE 0 0 10 10\n')
wr('huge.ppm', b'P6\n%d %d\n255\n' % (n, n) + b'\x80' * 3000)
# A little-endian TIFF of one 8-bit grey strip: width, length, bits,
# compression none, photometric, strip offset, rows per strip, byte count.
tags = [(256, 4, n), (257, 4, n), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 8 + 2 + 8 * 12 + 4),
        (278, 4, n), (279, 4, 3000)]
ifd = struct.pack('<H', len(tags)) + b''.join(struct.pack('<HHII', t, k, 1, v) for t, k, v in tags) \
      + struct.pack('<I', 0)
wr('huge.tif', b'II*\0' + struct.pack('<I', 8) + ifd + b'\x80' * 3000)
)";

enum class Outcome
{
    Preview,      // a valid preview must be stored
    Line,         // no preview; a line names the file
    PreviewOrLine // the readers may make something of what is left
};

struct BadFile
{
    const char *depotName; // below //depot/bad/
    const char *local;     // the file made at test time
    int change;
    Outcome outcome;
};

// Changes 1 and 2 hold the files the readers and converters get; in change
// 3 a file is gone from the server when it is printed (and from the change's
// listing at the next try), in change 4 a print brings nothing the first
// time.
const BadFile badFiles[] = {
    {"cut.jpg", "cut.jpg", 1, Outcome::PreviewOrLine},
    {"corrupt.jpg", "corrupt.jpg", 1, Outcome::PreviewOrLine},
    {"badcrc.png", "badcrc.png", 1, Outcome::Line},
    {"cut.gif", "cut.gif", 1, Outcome::PreviewOrLine},
    {"corrupt.gif", "corrupt.gif", 1, Outcome::PreviewOrLine},
    {"cut.tif", "cut.tif", 1, Outcome::PreviewOrLine},
    {"corrupt.tif", "corrupt.tif", 1, Outcome::PreviewOrLine},
    {"empty.png", "empty.png", 1, Outcome::Line},
    {"empty.jpg", "empty.jpg", 1, Outcome::Line},
    {"empty.gif", "empty.gif", 1, Outcome::Line},
    {"empty.tif", "empty.tif", 1, Outcome::Line},
    {"huge.png", "huge.png", 1, Outcome::Line},
    {"huge.ppm", "huge.ppm", 1, Outcome::Line},
    {"huge.tif", "huge.tif", 1, Outcome::Line},
    {"whole.png", "whole.png", 1, Outcome::Preview},
    {"hangs.cad", "drawing.cad", 2, Outcome::Line},
    {"garbage.raw", "whole.png", 2, Outcome::Line},
    {"whole.jpg", "whole.jpg", 2, Outcome::Preview},
    {"gone.png", "whole.png", 3, Outcome::Line},
    {"flaky.png", "whole.png", 4, Outcome::Preview},
};

QString executable(const QString &file, const QByteArray &script)
{
    if (!writeFile(file, "#!/bin/sh\n" + script)) return QString();
    QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ExeOwner);
    return file;
}

} // namespace

TEST(BadInput, EveryFileEndsWithAPreviewOrALineNamingIt)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    const QString folder = server.path(QStringLiteral("bad"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto local = [&](const char *name) { return folder + QLatin1Char('/') + name; };
    ASSERT_TRUE(magick({"-size", "240x180", "gradient:red-blue", local("whole.png")}));
    ASSERT_TRUE(magick({"-size", "240x180", "plasma:", "-quality", "85", local("whole.jpg")}));
    ASSERT_TRUE(magick({"-size", "240x180", "gradient:green-white", local("whole.gif")}));
    ASSERT_TRUE(magick(
        {"-size", "240x180", "gradient:orange-black", "-compress", "none", local("whole.tif")}));
    QByteArray err;
    ASSERT_EQ(runTool(python3(), {"-c", QString::fromLatin1(damage), folder}, nullptr, &err), 0)
        << err.constData();
    ASSERT_TRUE(QFileInfo::exists(local("huge.tif")));

    for (const BadFile &file : badFiles)
        server.addRevision(QStringLiteral("//depot/bad/") + file.depotName, local(file.local),
                           file.change);
    // Gone from the server between the listing and the print: every print
    // answers what a server says of a file it no longer has, and the next
    // listing of the change no longer names it.
    server.addFailure(QJsonObject{{"command", "print"},
                                  {"match", "//depot/bad/gone.png"},
                                  {"count", 0},
                                  {"text", "//depot/bad/gone.png#1 - no such file(s)."},
                                  {"generic", 17}});
    server.addFailure(QJsonObject{
        {"command", "fstat"}, {"match", "-e 3 "}, {"skip", 1}, {"count", 0}, {"do", "empty"}});
    // A print that brings nothing, once: no empty file may pass for it.
    server.addFailure(
        QJsonObject{{"command", "print"}, {"match", "//depot/bad/flaky.png"}, {"do", "empty"}});
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    const QJsonArray conversions{
        QJsonObject{{"extensions", QJsonArray{"cad"}},
                    {"execPath", executable(run.filePath("hangs.sh"), "exec sleep 600\n")},
                    {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}}},
        QJsonObject{{"extensions", QJsonArray{"raw"}},
                    {"execPath", executable(run.filePath("garbage.sh"),
                                            "printf '\\211PNG\\r\\n\\032\\ngarbage' > \"$2\"\n")},
                    {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}}},
    };
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), conversions));
    const DuvadadResult result = run.run({"-v", "-n", "1,4"});
    ASSERT_EQ(result.exitCode, 0) << result.out.constData() << result.err.constData()
                                  << server.log().toStdString();
    const QStringList out = result.outLines();

    // What -v prints also goes to the daemon's log file.
    const QString logFile = QString::fromUtf8(readFile(run.filePath(".duvadad/duvadad.log")));
    QHash<QString, PngCheck> previews;
    for (const PngCheck &check : server.checkThumbnails())
        previews.insert(check.revision, check);
    for (const BadFile &file : badFiles)
    {
        const QString name = QString::fromLatin1(file.depotName);
        SCOPED_TRACE(name.toStdString());
        const QString revision = QStringLiteral("//depot/bad/") + name + QStringLiteral("#1");
        QStringList naming;
        for (const QString &line : out)
            if (line.contains(revision) && !line.contains(QLatin1String(" byte thumbnail from ")))
                naming << line;
        for (const QString &line : naming)
            EXPECT_TRUE(logFile.contains(line)) << line.toStdString();
        const bool stored = previews.contains(revision);
        if (stored)
        {
            const PngCheck &check = previews[revision];
            EXPECT_TRUE(check.error.isEmpty()) << check.error.toStdString();
            EXPECT_GT(check.width, 0);
            EXPECT_LE(check.width, 160);
            EXPECT_GT(check.height, 0);
            EXPECT_LE(check.height, 160);
        }
        switch (file.outcome)
        {
        case Outcome::Preview:
            EXPECT_TRUE(stored) << result.out.constData();
            break;
        case Outcome::Line:
            EXPECT_FALSE(stored);
            EXPECT_FALSE(naming.isEmpty()) << result.out.constData();
            break;
        case Outcome::PreviewOrLine:
            EXPECT_TRUE(stored || !naming.isEmpty()) << result.out.constData();
            break;
        }
    }
    EXPECT_EQ(previews.size(), server.thumbnails().size());

    // The converters' files went their way: stopped at the file's time
    // limit, with that reason, and output no reader takes.
    EXPECT_EQ(out.filter(QRegularExpression("^Can't convert image file .* "
                                            "\\(//depot/bad/hangs\\.cad#1\\) \\(the render "
                                            "was stopped after 30 s\\)$"))
                  .size(),
              1)
        << result.out.constData();
    EXPECT_EQ(out.filter(QRegularExpression("^Thumbnail file not in Qt supported image format .* "
                                            "\\(//depot/bad/garbage\\.raw#1\\)$"))
                  .size(),
              1);
    // The gone file kept its change for one more try, whose listing no
    // longer named it; the flaky print was tried again with its change.
    EXPECT_TRUE(out.contains("Can't print //depot/bad/gone.png#1")) << result.out.constData();
    EXPECT_TRUE(out.contains("Changelist 3 is not complete; it is tried again at the next poll."));
    EXPECT_TRUE(out.contains("No images to convert at changelist 3"));
    EXPECT_TRUE(out.contains("Can't print //depot/bad/flaky.png#1"));
    EXPECT_TRUE(out.contains("Changelist 4 is not complete; it is tried again at the next poll."));
    EXPECT_EQ(server.commands(QStringLiteral("print")).filter("flaky.png").size(), 2);
    EXPECT_EQ(server.listedChanges(), QStringList({"1", "2", "3", "3", "4", "4"}));
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("5"));
    EXPECT_TRUE(out.contains("All changes processed."));
}

} // namespace badinput_test

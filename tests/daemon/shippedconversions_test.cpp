// The converter recipes shipped for administrators (dist/conversions.json):
// the file reads as a configuration's conversions, every key as written,
// and every recipe runs once end to end in the real daemon against the test
// server, on samples made here (ffmpeg makes a short video of each
// container from an ImageMagick picture, ImageMagick the PSD and PSB, the
// XCF and the EPS are written by hand), its preview within 3% RMSE of ImageMagick's
// thumbnail of the picture the sample shows. A recipe whose programs are not
// installed is left out of the run and named. A file of a video suffix that
// is a playlist (which ffmpeg would follow to a file of the daemon's
// machine) is refused before ffmpeg sees it.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <iostream>

#include "daemon/thumbconfig.h"
#include "engineserver_fixture.h"
#include "imagecompare_fixture.h"
#include "tools_fixture.h"

namespace shippedconversions_test
{

using namespace DaemonTest;

namespace
{

const QString recipesPath =
    QStringLiteral(QUARNEL_SOURCE_DIR) + QStringLiteral("/dist/conversions.json");

QJsonArray recipes()
{
    QFile file(recipesPath);
    if (!file.open(QIODevice::ReadOnly)) return QJsonArray();
    return QJsonDocument::fromJson(file.readAll()).object().value("conversions").toArray();
}

QStringList texts(const QJsonValue &array)
{
    QStringList list;
    for (const QJsonValue &value : array.toArray())
        list << value.toString();
    return list;
}

// The picture every sample shows: a gradient with a yellow block in a
// corner (which shows a mirrored or cropped frame).
bool drawPicture(const QString &file)
{
    return magick({"-size", "320x240", "gradient:red-blue", "-fill", "yellow", "-draw",
                   "rectangle 0,0 80,60", file});
}

// A second of the picture as a video in the container of the file's suffix
// (ffmpeg picks the container's usual codec).
bool makeVideo(const QString &file, const QString &picture)
{
    return drawPicture(picture) &&
           runTool("ffmpeg", {"-v", "error", "-y", "-loop", "1", "-i", picture, "-t", "1", "-r",
                              "5", "-pix_fmt", "yuv420p", file}) == 0;
}

bool makePsd(const QString &file, const QString &picture)
{
    return drawPicture(picture) && magick({picture, "psd:" + file});
}

bool makePsb(const QString &file, const QString &picture)
{
    return drawPicture(picture) && magick({picture, "psb:" + file});
}

// The XCF format as its own program writes it, by hand, as ImageMagick
// cannot write one: one uncompressed RGBA layer of 64 by 40 pixels, its
// left half red and its right half blue; the picture is the same drawn by
// ImageMagick.
bool makeXcf(const QString &file, const QString &picture)
{
    const int width = 64;
    const int height = 40;
    QByteArray xcf("gimp xcf file", 14);
    const auto number = [&xcf](quint32 value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            xcf.append(char((value >> shift) & 0xff));
    };
    // A pointer written later: its place, filled with the offset then.
    const auto pointerHere = [&xcf, &number]()
    {
        const qsizetype at = xcf.size();
        number(0);
        return at;
    };
    const auto pointTo = [&xcf](qsizetype at)
    {
        const quint32 offset = quint32(xcf.size());
        for (int i = 0; i < 4; ++i)
            xcf[at + i] = char((offset >> (24 - 8 * i)) & 0xff);
    };
    number(width);
    number(height);
    number(0);  // RGB
    number(17); // compression: none
    number(1);
    xcf.append('\0');
    number(0); // end of the image's properties
    number(0);
    const qsizetype layer = pointerHere();
    number(0); // no more layers, no channels
    number(0);
    pointTo(layer);
    number(width);
    number(height);
    number(1); // RGBA
    const QByteArray name("Background", 11);
    number(quint32(name.size()));
    xcf.append(name);
    for (const quint32 property : {6u, 8u}) // opacity 255, visible
    {
        number(property);
        number(4);
        number(property == 6u ? 255 : 1);
    }
    number(15); // offsets 0, 0
    number(8);
    number(0);
    number(0);
    number(0); // end of the layer's properties
    number(0);
    const qsizetype hierarchy = pointerHere();
    number(0); // no mask
    pointTo(hierarchy);
    number(width);
    number(height);
    number(4);
    const qsizetype level = pointerHere();
    number(0);
    pointTo(level);
    number(width);
    number(height);
    const qsizetype tile = pointerHere();
    number(0);
    pointTo(tile);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            xcf.append(x < width / 2 ? QByteArray("\xff\x00\x00\xff", 4)
                                     : QByteArray("\x00\x00\xff\xff", 4));
    // The reader takes a last tile's length as up to one and a half tiles.
    xcf.append(QByteArray(64 * 64 * 4 * 2, '\0'));
    return writeFile(file, xcf) && magick({"-size", "64x40", "xc:blue", "-fill", "red", "-draw",
                                           "rectangle 0,0 31,39", picture});
}

// An EPS of a red page with a blue block, written by hand; the picture is
// the same drawn by ImageMagick (its rows counted from the top).
bool makeEps(const QString &file, const QString &picture)
{
    const QByteArray eps = "%!PS-Adobe-3.0 EPSF-3.0\n"
                           "%%BoundingBox: 0 0 320 200\n"
                           "1 0 0 setrgbcolor 0 0 320 200 rectfill\n"
                           "0 0 1 setrgbcolor 40 20 120 80 rectfill\n"
                           "(a word on standard output) print\n"
                           "showpage\n";
    return writeFile(file, eps) && magick({"-size", "320x200", "xc:red", "-fill", "blue", "-draw",
                                           "rectangle 40,100 159,179", picture});
}

struct Sample
{
    const char *file;                                          // its depot name
    bool (*make)(const QString &file, const QString &picture); // the sample and its picture
    QStringList programs;                                      // what its recipe runs
};

const Sample samples[] = {
    {"clip.mp4", &makeVideo, {"prlimit", "ffmpegthumbnailer"}},
    {"clip.mov", &makeVideo, {"prlimit", "ffmpegthumbnailer"}},
    {"clip.mkv", &makeVideo, {"prlimit", "ffmpegthumbnailer"}},
    {"clip.webm", &makeVideo, {"prlimit", "ffmpegthumbnailer"}},
    {"clip.avi", &makeVideo, {"prlimit", "ffmpegthumbnailer"}},
    {"layers.psd", &makePsd, {"convert"}},
    {"large.psb", &makePsb, {"convert"}},
    {"layers.xcf", &makeXcf, {"convert"}},
    {"figure.eps", &makeEps, {"gs", "convert"}},
};

QString suffixOf(const QString &file)
{
    return file.mid(file.lastIndexOf(QLatin1Char('.')) + 1);
}

} // namespace

TEST(ShippedConversions, ReadAsAConfigurationsConversions)
{
    const QJsonArray written = recipes();
    ASSERT_FALSE(written.isEmpty()) << recipesPath.toStdString();
    ThumbConfig config;
    ASSERT_TRUE(config.load(recipesPath)) << config.errors().join('\n').toStdString();
    ASSERT_EQ(config.conversions().size(), written.size());
    QStringList claimed;
    for (qsizetype i = 0; i < written.size(); ++i)
    {
        SCOPED_TRACE(i);
        const QJsonObject recipe = written.at(i).toObject();
        for (auto it = recipe.begin(); it != recipe.end(); ++it)
            EXPECT_TRUE(QStringList({"extensions", "execPath", "arguments", "convertToPng",
                                     "thumbnailExtension"})
                            .contains(it.key()))
                << it.key().toStdString();
        ThumbConversion read = config.conversions().at(i);
        EXPECT_EQ(read.extensions(), texts(recipe.value("extensions")));
        EXPECT_EQ(read.execPath(), recipe.value("execPath").toString());
        EXPECT_EQ(read.arguments(), texts(recipe.value("arguments")));
        EXPECT_TRUE(read.convertToPng());
        EXPECT_TRUE(read.validate()) << read.errorMessage().toStdString();
        // Each recipe is run below, on a sample of one of its suffixes.
        bool sampled = false;
        for (const Sample &sample : samples)
            sampled = sampled || read.extensions().contains(suffixOf(QLatin1String(sample.file)));
        EXPECT_TRUE(sampled);
        claimed << read.extensions();
    }
    for (const Sample &sample : samples)
        EXPECT_TRUE(claimed.contains(suffixOf(QLatin1String(sample.file)))) << sample.file;
}

TEST(ShippedConversions, EveryRecipeMakesItsPreviewThroughTheDaemon)
{
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    QStringList made;
    QStringList leftOut;
    for (const Sample &sample : samples)
    {
        SCOPED_TRACE(sample.file);
        QStringList missing;
        for (const QString &program : sample.programs)
            if (QStandardPaths::findExecutable(program).isEmpty()) missing << program;
        if (!missing.isEmpty())
        {
            leftOut << QStringLiteral("%1 (%2 not installed)")
                           .arg(QLatin1String(sample.file), missing.join(QLatin1String(", ")));
            continue;
        }
        const QString file = server.path(QLatin1String(sample.file));
        ASSERT_TRUE(sample.make(file, file + ".picture.png"));
        server.addRevision("//depot/shipped/" + QLatin1String(sample.file), file, 1);
        made << QLatin1String(sample.file);
    }
    if (!leftOut.isEmpty()) std::cout << "Left out: " << leftOut.join("; ").toStdString() << "\n";
    if (made.isEmpty()) GTEST_SKIP() << "no recipe's programs are installed";
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), recipes()));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    const QHash<QString, QString> stored = server.thumbnails();
    for (const QString &name : made)
    {
        SCOPED_TRACE(name.toStdString());
        const QString revision = "//depot/shipped/" + name + "#1";
        ASSERT_TRUE(stored.contains(revision)) << daemonRunContext(server, run, result);
        const QString file = server.path(name);
        const QString ours = file + ".ours.png";
        const QString theirs = file + ".theirs.png";
        ASSERT_TRUE(writeFile(ours, QByteArray::fromHex(stored.value(revision).toLatin1())));
        ASSERT_TRUE(referenceThumbnail(file + ".picture.png", QSize(160, 160), theirs));
        const Rgba a = readRgba(ours), b = readRgba(theirs);
        ASSERT_EQ(a.size, b.size);
        EXPECT_LT(rmse(a, b), 0.03);
    }
}

// An HLS playlist is text that ffmpeg's probe takes whatever the suffix,
// and it would open the local video the playlist names and show its frame
// as the preview: the recipe reads only files that begin as its containers
// do.
TEST(ShippedConversions, AVideoRecipeReadsNoPlaylist)
{
    for (const char *program : {"sh", "od", "prlimit", "ffmpegthumbnailer", "ffmpeg"})
        if (QStandardPaths::findExecutable(QLatin1String(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed";
    EngineServer server;
    DuvadadRun run;
    ASSERT_TRUE(server.isValid());
    ASSERT_TRUE(run.isValid());
    const QString local = run.filePath("local.mp4");
    ASSERT_TRUE(makeVideo(local, local + ".picture.png"));
    const QByteArray playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile://" +
                                local.toUtf8() + "\n#EXT-X-ENDLIST\n";
    const QStringList names = {"playlist.mp4", "playlist.webm"};
    for (const QString &name : names)
    {
        ASSERT_TRUE(writeFile(server.path(name), playlist));
        server.addRevision("//depot/" + name, server.path(name), 1);
    }
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    ASSERT_TRUE(server.writeConfig(run, QJsonObject(), recipes()));
    const DuvadadResult result = run.run({"-v", "-n", "1"});
    ASSERT_EQ(result.exitCode, 0) << daemonRunContext(server, run, result);
    EXPECT_TRUE(server.thumbnails().isEmpty());
    for (const QString &name : names)
    {
        const QStringList lines = result.outLines().filter("//depot/" + name + "#1");
        ASSERT_EQ(lines.size(), 1) << result.out.constData();
        EXPECT_TRUE(lines.first().contains(
            "(the converter exited with code 1: not an MP4, QuickTime, Matroska, WebM or AVI file"))
            << lines.first().toStdString();
    }
}

} // namespace shippedconversions_test

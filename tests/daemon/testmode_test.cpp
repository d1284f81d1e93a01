// Test mode of the real duvadad program ("-test <file>"): one external
// conversion with its console lines and no server at all; it ends with 0
// when the program made an image the framework can read and with 1
// otherwise. Fixtures are made with ImageMagick's convert at test time.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include "duvadad_fixture.h"

namespace testmode_test
{

using DaemonTest::DuvadadResult;
using DaemonTest::DuvadadRun;

namespace
{

bool makeImage(const QString &path)
{
    QProcess convert;
    convert.start(QStringLiteral("convert"), {QStringLiteral("-size"), QStringLiteral("40x30"),
                                              QStringLiteral("xc:red"), path});
    return convert.waitForFinished(60000) && convert.exitStatus() == QProcess::NormalExit &&
           convert.exitCode() == 0;
}

QByteArray conversionConfig(const char *execPath, const char *arguments)
{
    // No "connection": test mode must not need a client.
    return QByteArray(R"({"conversions": [{"extensions": ["ppm"], "execPath": ")") + execPath +
           R"(", "arguments": )" + arguments + "}]}";
}

TEST(DuvadadTestMode, RealConverterSucceedsWithoutAServer)
{
    DuvadadRun run;
    ASSERT_TRUE(makeImage(run.filePath("in.ppm")));
    ASSERT_TRUE(
        run.write("thumbconfig.json", conversionConfig("convert", R"(["$FILEIN", "$FILEOUT"])")));
    const QString input = run.filePath("in.ppm");
    const DuvadadResult result = run.run({"-test", input});
    EXPECT_EQ(result.exitCode, 0) << result.out.constData();
    EXPECT_TRUE(result.out.startsWith("== executing command:")) << result.out.constData();
    // The converter sees its cell as /tmp, with a copy of the input; the
    // cell is made in a private folder of the temporary file area (the
    // run's TMPDIR), which is gone again at the end.
    EXPECT_TRUE(result.out.contains("\n\"convert\" \"/tmp/input.ppm\" \"/tmp/output.png\"\n"))
        << result.out.constData();
    EXPECT_TRUE(QDir(run.filePath("tmp")).entryList({"duvadad-test-*"}, QDir::Dirs).isEmpty());
    EXPECT_TRUE(result.out.contains("== Conversion successful")) << result.out.constData();
    // The size of the input, which convert kept.
    EXPECT_TRUE(result.out.contains("== thumbnail 40x30")) << result.out.constData();
    EXPECT_FALSE(result.out.contains("failed to convert"));
    EXPECT_FALSE(QFileInfo::exists(run.filePath("zvthumbs")));
}

// Nothing beside the file is touched: a preview of an earlier run there
// stays as it was, and a file that does not exist is an error that makes
// no folder anywhere.
TEST(DuvadadTestMode, NothingBesideTheFileIsTouched)
{
    DuvadadRun run;
    ASSERT_TRUE(makeImage(run.filePath("in.ppm")));
    ASSERT_TRUE(run.write("zvthumbs/in.png", "an earlier preview"));
    ASSERT_TRUE(
        run.write("thumbconfig.json", conversionConfig("convert", R"(["$FILEIN", "$FILEOUT"])")));
    const DuvadadResult converted = run.run({"-test", run.filePath("in.ppm")});
    EXPECT_EQ(converted.exitCode, 0) << converted.out.constData();
    QFile earlier(run.filePath("zvthumbs/in.png"));
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), "an earlier preview");
    EXPECT_EQ(QDir(run.filePath("zvthumbs")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{"in.png"});

    const bool rootFolderBefore = QFileInfo::exists("/zvthumbs");
    const QString missing = run.filePath("none/such.ppm");
    const DuvadadResult result = run.run({"-test", missing});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "Cannot find the file to convert : " + missing.toUtf8() + "\n");
    EXPECT_FALSE(QFileInfo::exists(run.filePath("none")));
    EXPECT_EQ(QFileInfo::exists("/zvthumbs"), rootFolderBefore);
    const DuvadadResult bare = run.run({"-test", "such.ppm"});
    EXPECT_EQ(bare.exitCode, 1);
    EXPECT_EQ(QFileInfo::exists("/zvthumbs"), rootFolderBefore);
}

TEST(DuvadadTestMode, FailedConversionsEndWithOne)
{
    struct Case
    {
        const char *name;
        const char *input;
        QByteArray config;
        // After the file's name: which of the conversions and the image
        // readers was tried, when no conversion covers the file.
        const char *tried;
        // DUVADAD_TEST_RENDER_LIMITS, when set.
        const char *limits = nullptr;
    };
    const Case cases[] = {
        {"no conversion matches the suffix", "in.xyz",
         conversionConfig("convert", R"(["$FILEIN", "$FILEOUT"])"),
         " (no conversion covers \".xyz\" files, and the image readers cannot read it: not an "
         "image)"},
        // The daemon would make its preview all the same.
        {"no conversions at all", "in.ppm", "{}",
         " (no conversion covers \".ppm\" files; the image readers read it, so the daemon makes "
         "its preview without one)"},
        // Refused as the daemon's budget would refuse it, not decoded here.
        {"beyond the budget", "in.ppm", "{}",
         " (no conversion covers \".ppm\" files, and the image readers cannot read it: too "
         "large)",
         "budget=1"},
        {"no suffix", "noext", "{}",
         " (no conversion covers files without a suffix, and the image readers cannot read it: "
         "not an image)"},
        {"converter fails", "in.ppm", conversionConfig("false", R"(["$FILEIN", "$FILEOUT"])"), ""},
        // Exits 0 but leaves no image behind.
        {"converter writes nothing", "in.ppm",
         conversionConfig("true", R"(["$FILEIN", "$FILEOUT"])"), ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        ASSERT_TRUE(makeImage(run.filePath("in.ppm")));
        ASSERT_TRUE(run.write("in.xyz", "not an image"));
        ASSERT_TRUE(run.write("noext", "not an image"));
        ASSERT_TRUE(run.write("thumbconfig.json", c.config));
        if (c.limits)
            run.setEnvironment(QStringLiteral("DUVADAD_TEST_RENDER_LIMITS"),
                               QString::fromLatin1(c.limits));
        const DuvadadResult result = run.run({"-test" + QString::fromLatin1(c.input)});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(
            result.out.endsWith(QByteArray("failed to convert : ") + c.input + c.tried + "\n"))
            << result.out.constData();
    }
}

} // namespace

} // namespace testmode_test

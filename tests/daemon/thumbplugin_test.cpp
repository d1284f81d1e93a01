// ThumbPlugin: external conversion through converter programs. The
// converters are small shell scripts written at test time (one that echoes
// its arguments and copies, one that fails, one that hangs, one that writes
// nothing, one that reads standard input); the argument vector a converter
// received is what it printed, so the cell's paths are checked as the child
// saw them. Each runs in its sandbox, where its cell is /tmp.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"
#include "daemon/render/thumbplugin.h"
#include "daemon/thumbconversion.h"
#include "tools_fixture.h"

namespace thumbplugin_test
{

using namespace DaemonTest;

namespace
{

ThumbConversion conversion(const QStringList &extensions, const QString &execPath,
                           const QStringList &arguments, const QJsonObject &extra = {})
{
    QJsonObject object = extra;
    object["extensions"] = QJsonArray::fromStringList(extensions);
    object["execPath"] = execPath;
    object["arguments"] = QJsonArray::fromStringList(arguments);
    ThumbConversion result;
    result.parse(object);
    return result;
}

class ThumbPluginTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Prints each argument on a line of its own, then copies $1 to the
        // last argument.
        script("echo.sh", "for a in \"$@\"; do printf '<%s>\\n' \"$a\"; done\n"
                          "for last in \"$@\"; do :; done\ncp \"$1\" \"$last\"\n");
        script("fail.sh", "echo partial > \"$2\"\necho 'cannot read input' >&2\nexit 3\n");
        script("hang.sh", "echo started > \"$2\"\nexec sleep 600\n");
        script("nothing.sh", "exit 0\n");
        script("stdin.sh", "cat > /dev/null\ncp \"$1\" \"$2\"\n");
        script("warn.sh", "echo 'colour profile ignored' >&2\ncp \"$1\" \"$2\"\n");
        input = path("scan.final.TIF");
        ASSERT_TRUE(writeFile(input, "image bytes\n"));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    void script(const QString &name, const QByteArray &body)
    {
        const QString file = path(name);
        ASSERT_TRUE(writeFile(file, "#!/bin/sh\n" + body));
        QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ExeOwner);
    }

    QString thumbsFolder() const { return path("zvthumbs"); }
    // The cells go into the test's folder.
    void inCells(ThumbPlugin &plugin) const { plugin.setCellParent(dir.path()); }

    QTemporaryDir dir;
    QString input;
};

} // namespace

TEST_F(ThumbPluginTest, OutputNames)
{
    struct Case
    {
        const char *name;
        const char *input;
        QJsonObject extra;
        const char *output; // inside the conversion's cell; empty: no match
    };
    const Case cases[] = {
        {"png by default", "scan.final.TIF", {}, "output.png"},
        {"own suffix kept", "scan.final.TIF", {{"convertToPng", false}}, "output.TIF"},
        {"configured suffix",
         "scan.final.TIF",
         {{"convertToPng", false}, {"thumbnailExtension", "jpg"}},
         "output.jpg"},
        {"lower-case suffix matches", "photo.tif", {}, "output.png"},
        {"no suffix matches nothing", "README", {}, ""},
        {"other suffix matches nothing", "photo.tiff", {}, ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString file = path(c.input);
        ASSERT_TRUE(writeFile(file, "x"));
        ThumbPlugin plugin({conversion({"Tif"}, path("echo.sh"), {"$FILEIN", "$FILEOUT"}, c.extra)},
                           false);
        inCells(plugin);
        const bool converted = plugin.convert(file);
        if (*c.output == 0)
        {
            EXPECT_FALSE(converted);
            EXPECT_TRUE(plugin.outputFile().isEmpty());
            continue;
        }
        EXPECT_TRUE(converted);
        EXPECT_TRUE(plugin.cellPath().startsWith(dir.path() + "/cell-"));
        EXPECT_EQ(plugin.outputFile(), plugin.cellPath() + "/" + c.output);
        EXPECT_EQ(readFile(plugin.outputFile()), "x");
        // The cell goes with the plugin.
        const QString cell = plugin.cellPath();
        plugin.removeCell();
        EXPECT_FALSE(QFileInfo::exists(cell));
    }
}

TEST_F(ThumbPluginTest, MatchingRules)
{
    // The first conversion of two sharing a suffix wins; an empty extension
    // serves files without a suffix.
    const QString bare = path("README");
    ASSERT_TRUE(writeFile(bare, "text"));
    ThumbPlugin plugin(
        {conversion({"txt", "TIF"}, path("echo.sh"), {"$FILEIN", "first", "$FILEOUT"}),
         conversion({"tif"}, path("fail.sh"), {"$FILEIN", "$FILEOUT"}),
         conversion({""}, path("echo.sh"), {"$FILEIN", "$FILEOUT"})},
        false);
    inCells(plugin);
    EXPECT_TRUE(plugin.convert(input));
    EXPECT_EQ(readFile(plugin.outputFile()), "image bytes\n");
    EXPECT_TRUE(plugin.convert(bare));
    EXPECT_EQ(plugin.outputFile(), plugin.cellPath() + "/output.png");

    ThumbPlugin none({}, false);
    EXPECT_FALSE(none.convert(input));
}

TEST_F(ThumbPluginTest, ArgumentsReachTheProgramWhole)
{
    // A name with blanks, quotes and shell characters never reaches the
    // converter: it gets its cell's "input.<suffix>", as it sees its cell
    // (/tmp); "$FILEIN" is replaced wherever it occurs, "$FILEOUT" only as
    // a whole argument.
    const QString odd = path("a b'c\";$(x).tif");
    ASSERT_TRUE(writeFile(odd, "odd"));
    ThumbPlugin plugin({conversion({"tif"}, path("echo.sh"),
                                   {"$FILEIN", "-density", "72", "$FILEIN[0]", "x$FILEOUT",
                                    "in=$FILEIN,$FILEIN", "$FILEOUT"})},
                       true);
    inCells(plugin);
    testing::internal::CaptureStdout();
    const bool converted = plugin.convert(odd);
    const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(converted);
    EXPECT_EQ(plugin.outputFile(), plugin.cellPath() + "/output.png");
    EXPECT_EQ(readFile(plugin.outputFile()), "odd");
    const QString in = "/tmp/input.tif";
    const QString out = "/tmp/output.png";
    const QString expected = "== executing command:\n"
                             "\"" +
                             path("echo.sh") + "\" \"" + in + "\" -density 72 \"" + in +
                             "[0]\" x$FILEOUT \"in=" + in + "," + in + "\" \"" + out +
                             "\"\n"
                             "== output\n"
                             "<" +
                             in + ">\n<-density>\n<72>\n<" + in +
                             "[0]>\n<x$FILEOUT>\n"
                             "<in=" +
                             in + "," + in + ">\n<" + out +
                             ">\n\n"
                             "== Conversion successful\n";
    EXPECT_EQ(console, expected);
}

TEST_F(ThumbPluginTest, FailuresRemoveTheOutput)
{
    struct Case
    {
        const char *name;
        const char *program;
        bool converted;
        bool outputLeft;
    };
    const Case cases[] = {
        {"exit code 3 with a partial file", "fail.sh", false, false},
        {"still running after the waits", "hang.sh", false, false},
        {"missing program", "no-such-converter", false, false},
        {"writes nothing, exits 0", "nothing.sh", true, false},
        {"standard input ends at once", "stdin.sh", true, true},
        {"warning on standard error", "warn.sh", true, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ThumbPlugin plugin({conversion({"tif"}, path(c.program), {"$FILEIN", "$FILEOUT"})}, false);
        plugin.setWaitLimits(10000, 1500);
        inCells(plugin);
        EXPECT_EQ(plugin.convert(input), c.converted);
        // A failure takes its cell, with whatever the converter wrote.
        EXPECT_EQ(plugin.cellPath().isEmpty(), !c.converted);
        EXPECT_EQ(QDir(dir.path()).entryList({"cell-*"}, QDir::Dirs).size(), c.converted ? 1 : 0);
        if (c.converted)
        {
            EXPECT_EQ(plugin.outputFile(), plugin.cellPath() + "/output.png");
        }
        EXPECT_EQ(QFileInfo::exists(plugin.outputFile()), c.outputLeft);
        if (c.outputLeft)
        {
            EXPECT_EQ(readFile(plugin.outputFile()), "image bytes\n");
        }
    }
}

TEST_F(ThumbPluginTest, AHangingConverterIsKilledAndLogged)
{
    const QString logFile = path("plugin.log");
    ASSERT_TRUE(DebugLog::setOutputFile(logFile));
    DebugLog::setEnabled(true);
    DebugLog::Category::get("Thumb.ThumbPlugin")->level = 2;

    // The converter writes its pid where the test reads it, outside its
    // cell (which goes with the failure), so it runs without its sandbox.
    const QString pidFile = path("converter.pid");
    script("pid.sh", "echo $$ > \"$3\"\nexec sleep 600\n");
    ThumbPlugin plugin({conversion({"tif"}, path("pid.sh"), {"$FILEIN", "$FILEOUT", pidFile},
                                   {{"sandbox", false}})},
                       false);
    plugin.setWaitLimits(10000, 500);
    EXPECT_FALSE(plugin.convert(input));
    DebugLog::resetForTesting();

    const QString pid = QString::fromLatin1(readFile(pidFile)).trimmed();
    ASSERT_FALSE(pid.isEmpty());
    EXPECT_FALSE(QFileInfo::exists("/proc/" + pid + "/cmdline") &&
                 readFile("/proc/" + pid + "/cmdline").startsWith("sleep"));
    const QString log = QString::fromUtf8(readFile(logFile));
    EXPECT_TRUE(log.contains("ThumbPlugin::convert - cmd: \"" + path("pid.sh") + "\""));
    EXPECT_TRUE(log.contains("ThumbPlugin::convert before starting QProcess"));
    EXPECT_TRUE(log.contains("ThumbPlugin::waitForFinished Error: "));
    EXPECT_FALSE(log.contains("ThumbPlugin::convert returning true"));
}

TEST_F(ThumbPluginTest, TestModeConsole)
{
    struct Case
    {
        const char *name;
        const char *program;
        const char *console; // after the two command lines
    };
    const Case cases[] = {
        {"silent success", "nothing.sh", "== Conversion successful\n"},
        {"standard error counts as an error", "warn.sh", "== error\ncolour profile ignored\n\n"},
        {"failure with its exit code", "fail.sh",
         "== error\ncannot read input\n\nthe converter exited with code 3\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ThumbPlugin plugin({conversion({"tif"}, path(c.program), {"$FILEIN", "$FILEOUT"})}, true);
        inCells(plugin);
        testing::internal::CaptureStdout();
        plugin.convert(input);
        const QString console = QString::fromStdString(testing::internal::GetCapturedStdout());
        const QString command = "== executing command:\n\"" + path(c.program) +
                                "\" \"/tmp/input.TIF\" \"/tmp/output.png\"\n";
        EXPECT_EQ(console, command + c.console);
    }
}

TEST_F(ThumbPluginTest, ACellThatCannotBeMadeStartsNothing)
{
    // A plain file where the cells' folder should be.
    ASSERT_TRUE(writeFile(thumbsFolder(), "in the way"));
    ThumbPlugin plugin({conversion({"tif"}, path("echo.sh"), {"$FILEIN", "$FILEOUT"})}, true);
    plugin.setCellParent(thumbsFolder());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(plugin.convert(input));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(plugin.failureReason().startsWith("the converter's cell cannot be made"));
    EXPECT_EQ(readFile(thumbsFolder()), "in the way");
}

} // namespace thumbplugin_test

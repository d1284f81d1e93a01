// The command line of the real duvadad program: usage and banner, the "-n"
// range errors in flag order, the configuration path forms (prefix, value
// in the same or the next argument, later replacing earlier), delete mode's
// need of an end change, and their exit codes. Every expected text is the
// program's own, byte for byte, including printLine's final line break.

#include <gtest/gtest.h>

#include <QDir>

#include "coreutil/appidentity.h"
#include "duvadad_fixture.h"
#include "tools_fixture.h"

namespace commandline_test
{

using DaemonTest::DuvadadResult;
using DaemonTest::DuvadadRun;

namespace
{

const QByteArray usageText =
    "DUVadad converts Qt-supported image formats to a small PNG image.\n"
    "Formats can be extended by adding scripted extensions supporting\n"
    "additional formats.\n"
    "The parameters and conditions are loaded from a configuration fileUsage:\n"
    "duvadad -c<configuration file> [options] \n"
    "Options:\n"
    "  -v                : Verbose status output to console, default is silent\n"
    "  -n <A,B>          : Limit processing from changelist A to B and stop\n"
    "                      Only provide A to process A and stop\n"
    "                      Use 'head' instead of a 'B changelist nr' to\n"
    "                          process from A to latest and stop\n"
    "  -d                : Deletes thumbnails from server, must used with a\n"
    "                      ChangeListRange in the configuration file\n"
    "  -f                : Force to always write thumbnail\n"
    "  -V                : Prints application version and exits\n"
    "  -test <testFile>  : Test thumb conversion of testFile and exits\n";

const QByteArray startError = "Error: '-n' can't understand start of range\n";
const QByteArray orderError = "Error: '-n' end of range precedes the start\n";
const QByteArray endError = "Error: '-n' can't understand end of range\n";
// The text keeps its own empty line; printLine's line end follows.
const QByteArray deleteError =
    "Error: You must also set an end change with '-n' to delete thumbnails\n\n";

struct OutputCase
{
    const char *name;
    QStringList arguments;
    QByteArray out;
};

TEST(DuvadadCommandLine, HelpVersionAndRangeErrorsEndWithOne)
{
    // The maker's line names the build's version and, as git names it, the
    // commit of the sources.
    QByteArray commit;
    ASSERT_EQ(DaemonTest::runTool(
                  "git", {"-C", QUARNEL_SOURCE_DIR, "rev-parse", "--short=7", "HEAD"}, &commit),
              0);
    const QByteArray banner = "DUVadad - The Vorla Thumbnail Daemon\nMade by Vorla, version " +
                              QByteArray(QUARNEL_PROJECT_VERSION) + " (" + commit.trimmed() +
                              ")\nRev. ZVTD/" + buildIdentity().toUtf8() + "\n\n";
    ASSERT_TRUE(banner.contains("/LINUX64/"));
    const OutputCase cases[] = {
        {"no arguments", {}, usageText},
        {"-h first", {"-h"}, usageText},
        {"-help first", {"-help", "-V"}, usageText},
        {"-V first", {"-V", "-h"}, banner},
        {"start not a number", {"-n", "x,3"}, startError + "\n"},
        {"end before start", {"-n9,3"}, orderError + "\n"},
        {"HEAD is not head", {"-n", "7,HEAD"}, endError + "\n"},
        {"both parts bad, flag order", {"-n", "x,y"}, startError + endError + "\n"},
        {"value never taken from an option", {"-n", "-v"}, startError + "\n"},
        {"-n last", {"-v", "-n"}, startError + "\n"},
        {"empty end part", {"-n", "5,"}, endError + "\n"},
        {"signed start", {"-n", "+5"}, startError + "\n"},
        // Change numbers go up to 2^63-1, the counter's limit.
        {"end past the largest change", {"-n", "1,9223372036854775808"}, endError + "\n"},
        {"start past the largest change", {"-n", "9223372036854775808"}, startError + "\n"},
        {"start past 64 bits", {"-n", "18446744073709551617,head"}, startError + "\n"},
        {"blank before the start", {"-n", " 5"}, startError + "\n"},
        // Reading stops at the failed range: the configuration is not looked at.
        {"range error before the configuration",
         {"-n", "x", "-c", "missing.json"},
         startError + "\n"},
        // A later range replaces an earlier one, and a bad later one fails.
        {"later range wins", {"-n", "5", "-n", "9,3"}, orderError + "\n"},
    };
    for (const OutputCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        DuvadadRun run;
        ASSERT_TRUE(run.isValid());
        const DuvadadResult result = run.run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, QByteArray());
    }
}

// The configuration path shows in the message about a missing file: the
// default stays relative, a given path becomes absolute.
TEST(DuvadadCommandLine, ConfigurationPathForms)
{
    DuvadadRun run;
    ASSERT_TRUE(run.isValid());
    ASSERT_TRUE(run.write("sub/file", "x"));
    const QByteArray missing = "Cannot find configuration file : ";
    const QByteArray absoluteA = QDir(run.path()).absoluteFilePath("a.json").toUtf8();
    const QByteArray absoluteB = QDir(run.path()).absoluteFilePath("b.json").toUtf8();
    const OutputCase cases[] = {
        {"default", {"-v"}, missing + "thumbconfig.json\n"},
        {"-c last keeps the default", {"-v", "-c"}, missing + "thumbconfig.json\n"},
        {"-c before an option keeps the default", {"-c", "-f"}, missing + "thumbconfig.json\n"},
        {"value in the next argument", {"-c", "a.json"}, missing + absoluteA + "\n"},
        {"value in the same argument", {"-ca.json"}, missing + absoluteA + "\n"},
        {"any argument starting -c",
         {"-config=b.json"},
         missing + QDir(run.path()).absoluteFilePath("onfig=b.json").toUtf8() + "\n"},
        {"later -c replaces earlier", {"-c", "a.json", "-cb.json"}, missing + absoluteB + "\n"},
        {"-V not first is ignored", {"-c", "a.json", "-V"}, missing + absoluteA + "\n"},
        {"-h not first is ignored", {"-ca.json", "-h"}, missing + absoluteA + "\n"},
        {"unknown options are ignored",
         {"-x", "plain", "-ca.json", "--long"},
         missing + absoluteA + "\n"},
        // Only what begins with a whole option's letters is that option.
        {"-t and -tes are no test mode",
         {"-t", "x.psd", "-tes", "-ca.json"},
         missing + absoluteA + "\n"},
        {"--help not first is ignored", {"-ca.json", "--help"}, missing + absoluteA + "\n"},
        {"--version not first is ignored", {"-ca.json", "--version"}, missing + absoluteA + "\n"},
        {"a directory is no configuration file",
         {"-c", "sub"},
         missing + QDir(run.path()).absoluteFilePath("sub").toUtf8() + " (a folder, not a file)\n"},
    };
    for (const OutputCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        const DuvadadResult result = run.run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, c.out);
    }
}

// Delete mode needs an end change; the check comes after the configuration
// has been loaded, so a missing file is reported first.
TEST(DuvadadCommandLine, DeleteModeNeedsAnEndChange)
{
    DuvadadRun run;
    ASSERT_TRUE(run.isValid());
    ASSERT_TRUE(run.write("thumbconfig.json", "{}"));
    const OutputCase cases[] = {
        {"-d alone", {"-d"}, deleteError + "\n"},
        {"range 0 sets no end", {"-d", "-n", "0"}, deleteError + "\n"},
        {"prefix -delete", {"-delete"}, deleteError + "\n"},
        {"missing file first",
         {"-d", "-c", "none.json"},
         "Cannot find configuration file : " +
             QDir(run.path()).absoluteFilePath("none.json").toUtf8() + "\n"},
    };
    for (const OutputCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        const DuvadadResult result = run.run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, c.out);
    }

    // With an end change the program goes on to the engine's start (which
    // then misses the client of this empty configuration).
    const QStringList accepted[] = {{"-d", "-n", "5"}, {"-d", "-n", "7,head"}, {"-n5", "-delete"}};
    for (const QStringList &arguments : accepted)
    {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const DuvadadResult result = run.run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.out.startsWith("No client is provided. zvthumb requires a client.\n"))
            << result.out.constData();
    }
}

} // namespace

} // namespace commandline_test

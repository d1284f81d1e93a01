// The diagnostic log: the configuration file format, its completion and its
// reload, levels per category, the line prefix token by token, indentation,
// date lines, the size limit of the output file, the gathering of lines
// and their flushes, and writers on several threads. Every case works in a
// temporary directory, on a fixed clock.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <thread>
#include <vector>

#include "coreutil/debuglog.h"
#include "coreutil/debuglog_p.h"
#include "support/platform/signals.h"

namespace debuglog_test
{

namespace
{

// The log gathers its lines; what has been written so far goes to the file
// first.
QByteArray readAll(const QString &path)
{
    DebugLog::flush();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The lines of a log file; every line must end with CR LF.
QStringList linesOf(const QString &path)
{
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.isEmpty() || bytes.endsWith("\r\n"));
    QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

quint32 threadNumber()
{
    return static_cast<quint32>(::syscall(SYS_gettid));
}

class DebugLogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldDir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        DebugLog::resetForTesting();
        DebugLog::setClock([this] { return clock; });
    }

    void TearDown() override
    {
        DebugLog::resetForTesting();
        QDir::setCurrent(oldDir);
    }

    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    // Applies a configuration of the given lines and returns the log path.
    QString configure(const QByteArray &lines)
    {
        const QString config = path("test.log.config");
        writeFile(config, lines + "log_output : " + path("out.log").toUtf8() + "\r\n");
        EXPECT_TRUE(DebugLog::readConfigFile(config)) << config.toStdString();
        return path("out.log");
    }

    QTemporaryDir dir;
    QString oldDir;
    QDateTime clock{QDate(2026, 3, 1), QTime(10, 15, 0, 123)};
};

// --- Lines, prefix, date lines -------------------------------------------

TEST_F(DebugLogTest, DateLineBeforeFirstLineAndEachNewHourOrDay)
{
    const QString log = configure("log_prefix : \"\"\n");
    DebugLog::write(0, "startup", QStringLiteral("first"));
    clock = clock.addSecs(40 * 60); // 10:55, same hour
    DebugLog::write(0, "startup", QStringLiteral("same hour"));
    clock = QDateTime(QDate(2026, 3, 1), QTime(11, 0, 1));
    DebugLog::write(0, "startup", QStringLiteral("new hour"));
    // Same hour a day later: the date has changed, so the date line is due.
    clock = clock.addDays(1);
    DebugLog::write(0, "startup", QStringLiteral("next day"));

    EXPECT_EQ(linesOf(log),
              (QStringList{"# 2026/03/01:10:15:00", "first", "same hour", "# 2026/03/01:11:00:01",
                           "new hour", "# 2026/03/02:11:00:01", "next day"}));
}

TEST_F(DebugLogTest, DefaultPrefixIsThreadAndTime)
{
    ASSERT_TRUE(DebugLog::setOutputFile(path("out.log")));
    DebugLog::write(1, "startup", QStringLiteral("hello"));
    const QStringList lines = linesOf(path("out.log"));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[1], QString::asprintf("%08x 10:15:00.123 hello", threadNumber()));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8} ")).match(lines[1]).hasMatch());
}

TEST_F(DebugLogTest, LinesAreUtf8)
{
    const QString log = configure("log_prefix : \"\"\n");
    DebugLog::write(0, "startup", QStringLiteral("Größe €"));
    EXPECT_TRUE(readAll(log).endsWith("Gr\xc3\xb6\xc3\x9f"
                                      "e \xe2\x82\xac\r\n"));
}

struct PrefixCase
{
    const char *name;
    const char *value;    // the "log_prefix" value, quotes removed
    const char *expected; // the prefix for level 3, category "Op.Task", thread 0xdeadbeef
};

const PrefixCase prefixCases[] = {
    {"defaults", "%thread(%08x) %time(hh:mm:ss.zzz) ", "deadbeef 10:15:00.123 "},
    {"tokens without formats stay", "%level %category ", "%level %category "},
    {"tokens with formats expand", "%level(%d) %category(%s) ", "3 Op.Task "},
    {"width and flags", "[%level(%02d)|%category(%-9s)] ", "[03|Op.Task  ] "},
    {"date pattern", "%time(yyyy-MM-dd) ", "2026-03-01 "},
    {"every occurrence replaced", "%level(%d)/%level ", "3/3 "},
    {"later formats keep parentheses", "%time(hh) %time(mm) ", "10 10(mm) "},
    {"thread in decimal", "%thread(%u):", "3735928559:"},
    {"no prefix", "", ""},
    {"literal percent", "%level(L%d%%) ", "L3% "},
    // Formats that do not suit their value fall back to the default.
    {"string format for thread", "%thread(%s) ", "deadbeef "},
    {"string format for level", "%level(%s) ", "%level "},
    {"write-back conversion", "%category(%n) ", "%category "},
    {"two conversions", "%level(%d%d) ", "%level "},
    {"huge width", "%level(%99999d) ", "%level "},
    {"integer format for category", "%category(%d) ", "%category "},
};

TEST_F(DebugLogTest, PrefixTokens)
{
    for (const PrefixCase &c : prefixCases)
    {
        SCOPED_TRACE(c.name);
        const DebugLog::PrefixFormat format =
            DebugLog::parsePrefixFormat(QString::fromUtf8(c.value));
        EXPECT_EQ(DebugLog::formatPrefix(format, clock, 0xdeadbeefu, 3, "Op.Task"),
                  QString::fromUtf8(c.expected));
    }
}

// The default time format is written without Qt's formatter: it must give
// what the formatter gives, padding included.
TEST_F(DebugLogTest, DefaultTimeFormatMatchesQtsFormatter)
{
    const DebugLog::PrefixFormat format =
        DebugLog::parsePrefixFormat(QStringLiteral("%time(hh:mm:ss.zzz)|"));
    for (const QTime &time :
         {QTime(0, 0), QTime(9, 5, 7, 4), QTime(12, 30, 45, 60), QTime(23, 59, 59, 999)})
    {
        const QDateTime when(QDate(2026, 3, 1), time, Qt::UTC);
        EXPECT_EQ(DebugLog::formatPrefix(format, when, 1, 0, nullptr),
                  when.toString(QStringLiteral("hh:mm:ss.zzz")) + u'|');
    }
}

TEST_F(DebugLogTest, CategoryTokenOfNullNameIsEmpty)
{
    const auto format = DebugLog::parsePrefixFormat(QStringLiteral("<%category(%s)>"));
    EXPECT_EQ(DebugLog::formatPrefix(format, clock, 1, 0, nullptr), QStringLiteral("<>"));
}

TEST_F(DebugLogTest, LevelAndCategoryExpandInLogLines)
{
    const QString log = configure("log_prefix : \"%level %category \"\n");
    DebugLog::write(2, "Op.Task", QStringLiteral("a"));
    configure("log_prefix : \"%level(%d) %category(%s) \"\n");
    DebugLog::write(2, "Op.Task", QStringLiteral("b"));
    configure("log_prefix : \"\"\"\n"); // value of three quotes: one pair removed
    DebugLog::write(2, "Op.Task", QStringLiteral("c"));
    EXPECT_EQ(linesOf(log).mid(1), (QStringList{"%level %category a", "2 Op.Task b", "\"c"}));
}

TEST_F(DebugLogTest, PrefixFormatTextReadsBackAsTheSameFormat)
{
    EXPECT_EQ(DebugLog::prefixFormatText(DebugLog::PrefixFormat()),
              QStringLiteral("\"%thread(%08x) %time(hh:mm:ss.zzz) \""));
    const char *values[] = {"%thread(%08x) %time(hh:mm:ss.zzz) ", "%level %category %time(hh) ",
                            "%level(%d) %category(%s) %level %thread", "plain", ""};
    for (const char *value : values)
    {
        SCOPED_TRACE(value);
        const auto format = DebugLog::parsePrefixFormat(QString::fromUtf8(value));
        QString text = DebugLog::prefixFormatText(format);
        ASSERT_TRUE(text.startsWith('"') && text.endsWith('"'));
        const auto again = DebugLog::parsePrefixFormat(text.mid(1, text.size() - 2));
        EXPECT_EQ(again.prefix, format.prefix);
        EXPECT_EQ(again.time, format.time);
        EXPECT_EQ(again.thread, format.thread);
        EXPECT_EQ(again.level, format.level);
        EXPECT_EQ(again.category, format.category);
    }
}

// --- Indentation ---------------------------------------------------------

TEST_F(DebugLogTest, IndentationByDepth)
{
    const struct
    {
        int depth;
        int spaces;
    } cases[] = {{3, 6}, {1, 2}, {70, 140}, {80, 140}, {0, 0}, {-4, 0}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(DebugLog::indentation(c.depth), QString(c.spaces, ' '));
    }
}

TEST_F(DebugLogTest, ScopedIndentNestsAndUnwinds)
{
    const QString log = configure("log_prefix : \">\"\n");
    {
        DebugLog::ScopedIndent one;
        DebugLog::ScopedIndent two;
        DebugLog::ScopedIndent three;
        DebugLog::write(0, nullptr, QStringLiteral("deep"));
    }
    DebugLog::write(0, nullptr, QStringLiteral("flat"));
    EXPECT_EQ(DebugLog::indentDepth(), 0);
    EXPECT_EQ(linesOf(log).mid(1), (QStringList{">      deep", ">flat"}));
}

// --- Categories and levels -----------------------------------------------

TEST_F(DebugLogTest, LevelChecksPerCategory)
{
    DebugLog::Category *task = DebugLog::Category::get("Test.Levels.Task");
    DebugLog::Category *quiet = DebugLog::Category::get("Test.Levels.Quiet");
    EXPECT_EQ(task, DebugLog::Category::get("Test.Levels.Task"));
    configure("Test.Levels.Task : 2\n");

    EXPECT_FALSE(task->isEnabled(0)) << "logging starts switched off";
    DebugLog::setEnabled(true);
    const struct
    {
        DebugLog::Category *category;
        int level;
        bool passes;
    } cases[] = {{task, -1, true}, {task, 0, true},  {task, 2, true},
                 {task, 3, false}, {quiet, 0, true}, {quiet, 1, false}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(c.category->isEnabled(c.level), c.passes);
    }
    DebugLog::setEnabled(false);
    EXPECT_FALSE(task->isEnabled(0));
}

// --- The configuration file ----------------------------------------------

TEST_F(DebugLogTest, ConfigFileFormat)
{
    DebugLog::Category *known = DebugLog::Category::get("Test.Format.Known");
    const QString config = path("format.config");
    writeFile(config, "# Prefix format\r\n"
                      "log_prefix :\t\"[%level(%d)] a:b # not a comment\" # but this is\r\n"
                      "\r\n"
                      "no colon on this line\n"
                      "   Test.Format.Known   :   4   # trailing\n"
                      "Test.Format.Letters : abc\n"
                      "Test.Format.Twice : 1\n"
                      "Test.Format.Twice : 5\n"
                      "test.format.known : 3\n"
                      "Test.Format.Negative : -2\n"
                      "# Test.Format.Commented : 9\n"
                      "log_output : \"" +
                          path("out.log").toUtf8() + "\"\n");

    DebugLog::ConfigFileContents contents;
    ASSERT_TRUE(DebugLog::readConfigFile(config, &contents));
    EXPECT_TRUE(contents.hasPrefix);
    EXPECT_EQ(contents.prefix, QStringLiteral("\"[%level(%d)] a:b"));
    EXPECT_EQ(contents.outputPath, path("out.log"));
    EXPECT_EQ(DebugLog::currentPrefixFormat().prefix, QStringLiteral("\"[%level] a:b"));
    EXPECT_EQ(DebugLog::currentPrefixFormat().level, QStringLiteral("%d"));

    const struct
    {
        const char *name;
        int level;
    } levels[] = {{"Test.Format.Known", 4},
                  {"Test.Format.Letters", 0},
                  {"Test.Format.Twice", 5},
                  {"test.format.known", 3},
                  {"Test.Format.Negative", -2}};
    EXPECT_EQ(contents.categories.size(), std::size(levels));
    for (const auto &l : levels)
    {
        SCOPED_TRACE(l.name);
        EXPECT_EQ(DebugLog::Category::get(l.name)->level.load(), l.level);
    }
    EXPECT_EQ(known->level.load(), 4);
    EXPECT_FALSE(contents.categories.contains(QStringLiteral("Test.Format.Commented")));
    EXPECT_TRUE(QFile::exists(path("out.log")));
}

TEST_F(DebugLogTest, UnregisteredCategoryInFileIsRegisteredWithItsLevel)
{
    const QString config = path("new.config");
    writeFile(config, "Test.OnlyInFile : 3\n");
    DebugLog::ConfigFileContents contents;
    ASSERT_TRUE(DebugLog::readConfigFile(config, &contents));
    DebugLog::Category *read = contents.categories.value(QStringLiteral("Test.OnlyInFile")).get();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(DebugLog::Category::get("Test.OnlyInFile"), read);
    EXPECT_EQ(read->level.load(), 3);
}

TEST_F(DebugLogTest, ReadingSetsUnlistedCategoriesToZero)
{
    DebugLog::Category *a = DebugLog::Category::get("Test.Unlisted.A");
    DebugLog::Category *b = DebugLog::Category::get("Test.Unlisted.B");
    configure("Test.Unlisted.A : 3\nTest.Unlisted.B : 4\n");
    configure("Test.Unlisted.A : 1\n");
    EXPECT_EQ(a->level.load(), 1);
    EXPECT_EQ(b->level.load(), 0);
}

TEST_F(DebugLogTest, OutputDashOrEmptyMeansStdoutTxt)
{
    const char *values[] = {"-", "", "\"\""};
    for (const char *value : values)
    {
        SCOPED_TRACE(value);
        QFile::remove(path("stdout.txt"));
        DebugLog::resetForTesting();
        writeFile(path("c.config"), QByteArray("log_output : ") + value + "\nlog_prefix: \"\"\n");
        ASSERT_TRUE(DebugLog::readConfigFile(path("c.config")));
        DebugLog::write(0, nullptr, QStringLiteral("here"));
        EXPECT_EQ(linesOf(path("stdout.txt")).value(0).left(2), QStringLiteral("# "));
        EXPECT_EQ(linesOf(path("stdout.txt")).last(), QStringLiteral("here"));
    }
    QFile::remove(path("stdout.txt"));
    ASSERT_TRUE(DebugLog::setOutputFile(QString()));
    DebugLog::write(0, nullptr, QStringLiteral("again"));
    EXPECT_TRUE(QFile::exists(path("stdout.txt")));
}

TEST_F(DebugLogTest, ReadingFailures)
{
    DebugLog::Category *c = DebugLog::Category::get("Test.Failures");
    const QString log = configure("log_prefix : \"\"\nTest.Failures : 2\n");

    // A missing file: reported, nothing changes.
    QFileDevice::FileError error = QFileDevice::NoError;
    EXPECT_FALSE(DebugLog::readConfigFile(path("missing.config"), nullptr, &error));
    EXPECT_NE(error, QFileDevice::NoError);
    EXPECT_EQ(c->level.load(), 2);

    // An output that cannot be opened: reported after levels and prefix took
    // effect; the old output stays.
    writeFile(path("bad.config"), "log_prefix : \"! \"\nTest.Failures : 4\nlog_output : " +
                                      path("no/such/dir/out.log").toUtf8() + "\n");
    error = QFileDevice::NoError;
    EXPECT_FALSE(DebugLog::readConfigFile(path("bad.config"), nullptr, &error));
    EXPECT_NE(error, QFileDevice::NoError);
    EXPECT_EQ(c->level.load(), 4);
    DebugLog::write(0, nullptr, QStringLiteral("still here"));
    EXPECT_EQ(linesOf(log).last(), QStringLiteral("! still here"));
}

TEST_F(DebugLogTest, SetOutputFileFailureKeepsPreviousOutput)
{
    const QString log = configure("log_prefix : \"\"\n");
    QFileDevice::FileError error = QFileDevice::NoError;
    EXPECT_FALSE(DebugLog::setOutputFile(path("no/such/dir/x.log"), &error));
    EXPECT_NE(error, QFileDevice::NoError);
    DebugLog::write(0, nullptr, QStringLiteral("kept"));
    EXPECT_EQ(linesOf(log).last(), QStringLiteral("kept"));

    // Appends, never truncates.
    ASSERT_TRUE(DebugLog::setOutputFile(log));
    DebugLog::write(0, nullptr, QStringLiteral("appended"));
    EXPECT_EQ(linesOf(log).mid(1), (QStringList{"kept", "appended"}));
}

TEST_F(DebugLogTest, TemplateOfMissingFile)
{
    DebugLog::Category::get("Test.Template.LongestNameOfAll");
    configure("Test.Template.LongestNameOfAll : 3\n");
    const QString config = path("fresh.config");
    DebugLog::setConfigFile(config);

    const QStringList lines = linesOf(config);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("# Prefix format"));
    EXPECT_EQ(lines[1], QStringLiteral("log_prefix : \"%thread(%08x) %time(hh:mm:ss.zzz) \""));
    EXPECT_EQ(lines[2], QString());
    const QRegularExpression line(QStringLiteral("^(\\S+) * : (-?[0-9]+)$"));
    QStringList names;
    for (const QString &text : lines.mid(3))
    {
        const auto match = line.match(text);
        ASSERT_TRUE(match.hasMatch()) << text.toStdString();
        names << match.captured(1);
        EXPECT_EQ(text.indexOf(QStringLiteral(" : ")), lines.mid(3).first().indexOf(" : "));
    }
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    EXPECT_TRUE(names.contains(QStringLiteral("startup")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Test.Template.LongestNameOfAll : 3")));
    EXPECT_FALSE(readAll(config).contains("log_output"));
    EXPECT_NE(DebugLog::configListener(), nullptr);

    // The template reads back as a complete file.
    DebugLog::ConfigFileContents contents;
    ASSERT_TRUE(DebugLog::readConfigFile(config, &contents));
    EXPECT_EQ(contents.categories.size(), names.size());
}

TEST_F(DebugLogTest, CompleteFileIsNotRewritten)
{
    const QString config = path("complete.config");
    ASSERT_TRUE(DebugLog::writeConfigTemplate(config));
    QByteArray text =
        readAll(config) + "# mine\r\nlog_output : " + path("out.log").toUtf8() + "\r\n";
    writeFile(config, text);

    DebugLog::setConfigFile(config);
    EXPECT_EQ(readAll(config), text);
}

TEST_F(DebugLogTest, FileLackingACategoryIsCompletedNotReplaced)
{
    DebugLog::Category::get("Test.Lacking");
    const QString config = path("lacking.config");
    ASSERT_TRUE(DebugLog::writeConfigTemplate(config));
    QStringList lines = linesOf(config);
    lines.removeIf([](const QString &l) { return l.startsWith("Test.Lacking "); });
    // The last line lacks its line end: the added line must not join it.
    QByteArray text =
        lines.join("\r\n").toUtf8() + "\r\n# mine\r\nlog_output : " + path("out.log").toUtf8();
    writeFile(config, text);

    DebugLog::setConfigFile(config);
    const QByteArray after = readAll(config);
    EXPECT_TRUE(after.startsWith(text));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\r\nTest\\.Lacking +: 0\r\n$"))
                    .match(QString::fromUtf8(after))
                    .hasMatch());
    DebugLog::ConfigFileContents reread;
    ASSERT_TRUE(DebugLog::readConfigFile(config, &reread));
    EXPECT_EQ(reread.outputPath, path("out.log"));
}

TEST_F(DebugLogTest, FileNamingAnUnknownCategoryIsNotRewritten)
{
    const QString config = path("extra.config");
    ASSERT_TRUE(DebugLog::writeConfigTemplate(config));
    const QByteArray text = readAll(config) + "Test.Extra.Unknown : 2\r\n";
    writeFile(config, text);

    DebugLog::setConfigFile(config);
    EXPECT_EQ(readAll(config), text);
    EXPECT_EQ(DebugLog::Category::get("Test.Extra.Unknown")->level.load(), 2);
}

TEST_F(DebugLogTest, ConfigWithUnopenableOutputIsKept)
{
    const QString config = path("badout.config");
    ASSERT_TRUE(DebugLog::writeConfigTemplate(config));
    const QByteArray text =
        readAll(config) + "log_output : " + path("no/dir/x.log").toUtf8() + "\r\n";
    writeFile(config, text);
    DebugLog::setConfigFile(config);
    EXPECT_EQ(readAll(config), text);
    EXPECT_NE(DebugLog::configListener(), nullptr);
}

TEST_F(DebugLogTest, TemplateThatCannotBeCreated)
{
    DebugLog::setEnabled(true);
    const QString config = path("no/such/dir/x.config");
    testing::internal::CaptureStdout();
    DebugLog::setConfigFile(config);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, config.toStdString() + " file could not be created.\n");
    EXPECT_EQ(DebugLog::configListener(), nullptr);
    EXPECT_FALSE(DebugLog::isEnabled());
}

// --- Reloading -----------------------------------------------------------

// Runs the event loop until the listener reports a reload attempt; the
// timer only bounds a wait for a notification that never comes.
bool waitForReload(DebugLog::FileListener *listener)
{
    QEventLoop loop;
    bool reloaded = false;
    QObject::connect(listener, &DebugLog::FileListener::configReloaded, &loop,
                     [&]
                     {
                         reloaded = true;
                         loop.quit();
                     });
    QObject::connect(listener, &DebugLog::FileListener::configReloadFailed, &loop,
                     &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return reloaded;
}

TEST_F(DebugLogTest, ChangedFileIsReloaded)
{
    DebugLog::Category *c = DebugLog::Category::get("Test.Reload");
    const QString config = path("watched.config");
    ASSERT_TRUE(DebugLog::writeConfigTemplate(config));
    const QByteArray base = readAll(config);
    writeFile(config, base + "log_output : " + path("out.log").toUtf8() + "\r\n");
    DebugLog::setConfigFile(config);
    DebugLog::FileListener *listener = DebugLog::configListener();
    ASSERT_NE(listener, nullptr);
    ASSERT_EQ(c->level.load(), 0);

    writeFile(config, base +
                          "log_prefix : \"%category(%s): \"\r\nTest.Reload : 4\r\nlog_output : " +
                          path("out.log").toUtf8() + "\r\n");
    ASSERT_TRUE(waitForReload(listener));
    EXPECT_EQ(c->level.load(), 4);
    EXPECT_EQ(linesOf(path("out.log")).last(),
              QStringLiteral("Log: Reloaded config file ") + config);
}

TEST_F(DebugLogTest, ReloadOfIncompleteFileZeroesAndDoesNotRewrite)
{
    DebugLog::Category *c = DebugLog::Category::get("Test.ReloadPartial");
    const QString config = path("partial.config");
    writeFile(config, "Test.ReloadPartial : 3\n");
    DebugLog::setConfigFile(config);
    ASSERT_EQ(c->level.load(), 3);
    DebugLog::FileListener *listener = DebugLog::configListener();
    ASSERT_NE(listener, nullptr);

    const QByteArray text = "log_prefix : \"\"\nstartup : 1\n";
    writeFile(config, text);
    listener->fileChanged(config);
    EXPECT_EQ(c->level.load(), 0);
    EXPECT_EQ(readAll(config), text);
}

TEST_F(DebugLogTest, FailedReloadLogsAndChangesNothing)
{
    DebugLog::Category *c = DebugLog::Category::get("Test.ReloadFail");
    const QString config = path("gone.config");
    ASSERT_TRUE(DebugLog::writeConfigTemplate(config));
    writeFile(config, readAll(config) + "Test.ReloadFail : 2\nlog_prefix : \"\"\nlog_output : " +
                          path("out.log").toUtf8() + "\n");
    DebugLog::setConfigFile(config);
    DebugLog::FileListener *listener = DebugLog::configListener();
    ASSERT_NE(listener, nullptr);
    DebugLog::write(0, nullptr, QStringLiteral("before"));
    const QByteArray logBefore = readAll(path("out.log"));

    bool failed = false;
    QObject::connect(listener, &DebugLog::FileListener::configReloadFailed, [&] { failed = true; });
    ASSERT_TRUE(QFile::remove(config));
    listener->fileChanged(config);
    EXPECT_TRUE(failed);
    EXPECT_EQ(c->level.load(), 2);
    EXPECT_EQ(readAll(path("out.log")), logBefore);
    EXPECT_FALSE(QFile::exists(config)) << "a reload never writes the template";
}

// --- The size limit ------------------------------------------------------

// A log of numbered lines of 100 bytes each, CR LF included.
QByteArray numberedLines(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += QString::asprintf("line %06d ", i).toUtf8().leftJustified(98, 'x') + "\r\n";
    return bytes;
}

TEST_F(DebugLogTest, SizeLimit)
{
    const struct
    {
        const char *name;
        qint64 limit;
        int lines;
        bool cut;
    } cases[] = {
        {"no limit", 0, 6000, false},
        {"limit of one byte never cuts", 1, 10, false},
        {"below the limit", 512000, 5119, false},
        {"limit reached exactly", 512000, 5120, true},
        {"beyond the limit", 512000, 6000, true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        DebugLog::resetForTesting();
        DebugLog::setClock([this] { return clock; });
        const QString log = configure("log_prefix : \"\"\n");
        writeFile(log, numberedLines(c.lines));
        DebugLog::setMaxFileSize(c.limit);
        DebugLog::write(0, nullptr, QStringLiteral("newest"));

        const QByteArray after = readAll(log);
        EXPECT_TRUE(after.endsWith("\r\nnewest\r\n"));
        if (!c.cut)
        {
            EXPECT_TRUE(after.startsWith(numberedLines(c.lines)));
            continue;
        }
        // The cut file says first how much was cut, then holds the newest
        // half: whole lines from a line start, ending where the old log
        // ended.
        const qsizetype headingEnd = after.indexOf("\r\n") + 2;
        const QByteArray heading = after.left(headingEnd);
        const QByteArray kept =
            after.mid(headingEnd, after.indexOf("# 2026", headingEnd) - headingEnd);
        EXPECT_LE(kept.size(), c.limit / 2);
        EXPECT_GE(kept.size(), c.limit / 2 - 100);
        EXPECT_TRUE(numberedLines(c.lines).endsWith(kept));
        EXPECT_TRUE(kept.startsWith("line "));
        const qint64 cut = numberedLines(c.lines).size() - kept.size();
        EXPECT_EQ(heading, QStringLiteral("# 2026/03/01:10:15:00 The log reached its size limit of "
                                          "%1 bytes: its oldest %2 bytes were cut.\r\n")
                               .arg(c.limit)
                               .arg(cut)
                               .toUtf8());
    }
}

// A log whose path no longer names the open file (a rotation moved it, or
// removed it) goes on in a file opened afresh at that path, which begins
// with a line saying so; the lines before are in the moved file, none lost.
// A path that cannot be opened keeps the old file in use.
TEST_F(DebugLogTest, AMovedOrRemovedLogIsReopenedAtItsPath)
{
    const struct
    {
        const char *name;
        const char *moveTo; // empty: removed
        bool created;       // a new, empty file takes the path (logrotate's "create")
        bool folder;        // a folder takes the path: nothing can be opened there
    } cases[] = {
        {"moved", "out.log.1", false, false},
        {"moved, a new file created", "out.log.1", true, false},
        {"removed", "", false, false},
        {"moved, a folder at the path", "out.log.1", false, true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        DebugLog::resetForTesting();
        DebugLog::setClock([this] { return clock; });
        DebugLog::setRotationCheckInterval(0);
        QFile::remove(path("out.log.1"));
        QDir(dir.path()).rmdir(QStringLiteral("out.log"));
        QFile::remove(path("out.log"));
        const QString log = configure("log_prefix : \"\"\n");
        DebugLog::write(0, nullptr, QStringLiteral("before"));
        DebugLog::flush();
        const QString moved = *c.moveTo ? path(c.moveTo) : QString();
        const bool gone = moved.isEmpty() ? QFile::remove(log) : QFile::rename(log, moved);
        ASSERT_TRUE(gone);
        if (c.created) writeFile(log, "");
        if (c.folder)
        {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("out.log")));
        }
        DebugLog::write(0, nullptr, QStringLiteral("after"));
        DebugLog::flush();

        if (c.folder)
        {
            EXPECT_EQ(readAll(moved), "# 2026/03/01:10:15:00\r\nbefore\r\nafter\r\n");
            continue;
        }
        EXPECT_EQ(readAll(log),
                  QStringLiteral("# 2026/03/01:10:15:00 Reopened the log file %1: that "
                                 "path no longer named the file being written "
                                 "(moved or removed, as by a log rotation).\r\n"
                                 "after\r\n")
                      .arg(log)
                      .toUtf8());
        if (!moved.isEmpty())
        {
            EXPECT_EQ(readAll(moved), "# 2026/03/01:10:15:00\r\nbefore\r\n");
        }
        // The new file is the owner's alone, as the first one was.
        if (!c.created)
        {
            EXPECT_EQ(QFileInfo(log).permissions() & 0x0077, 0);
        }
    }
}

// The path is compared at most once in the check's interval: lines written
// within it still go to the moved file.
TEST_F(DebugLogTest, TheLogsPathIsComparedOnlyOnceInTheInterval)
{
    DebugLog::setRotationCheckInterval(60000);
    const QString log = configure("log_prefix : \"\"\n");
    DebugLog::write(0, nullptr, QStringLiteral("checked"));
    DebugLog::flush();
    ASSERT_TRUE(QFile::rename(log, path("out.log.1")));
    DebugLog::write(0, nullptr, QStringLiteral("within the interval"));
    DebugLog::flush();
    EXPECT_FALSE(QFileInfo::exists(log));
    EXPECT_TRUE(readAll(path("out.log.1")).endsWith("checked\r\nwithin the interval\r\n"));
}

TEST_F(DebugLogTest, KeepFileTail)
{
    const struct
    {
        const char *name;
        QByteArray content;
        qint64 n;
        QByteArray expected;
    } cases[] = {
        {"nothing to keep asked", "a\r\nb\r\n", 0, "a\r\nb\r\n"},
        {"smaller than the tail", "a\r\nb\r\n", 6, "a\r\nb\r\n"},
        {"cut inside a line", "first\r\nsecond\r\nthird\r\n", 12, "third\r\n"},
        {"empty lines at the cut go", "aaaa\r\n\r\n\nbb\r\n", 7, "bb\r\n"},
        {"no line start in the tail", "aaaaaaaaaa", 4, ""},
        {"LF lines", "one\ntwo\nthree\n", 9, "three\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString name = path("tail.log");
        writeFile(name, c.content);
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        EXPECT_EQ(keepFileTail(file, c.n), QFileDevice::NoError);
        // Still open as it was: appending goes on after the kept text.
        ASSERT_TRUE(file.isOpen());
        file.write("+");
        file.close();
        EXPECT_EQ(readAll(name), c.expected + "+");
    }
}

TEST_F(DebugLogTest, KeepFileTailReplacesTheFileThroughARename)
{
    const QString name = path("tail.log");
    writeFile(name, "first\r\nsecond\r\nthird\r\n");
    struct stat before
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &before), 0);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(keepFileTail(file, 12), QFileDevice::NoError);
    struct stat after
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &after), 0);
    // A new file took the name: the old one was never truncated in place.
    EXPECT_NE(after.st_ino, before.st_ino);
    // The reopened handle writes to the new file, and nothing is left beside it.
    file.write("+");
    file.close();
    EXPECT_EQ(readAll(name), "third\r\n+");
    EXPECT_EQ(QFileInfo(name).dir().entryList({QStringLiteral("tail.log*")}, QDir::Files),
              QStringList{"tail.log"});
}

// The system clock gives the local time of day, in a zone far from UTC
// too (the log reads it without asking for the zone again on every line).
TEST_F(DebugLogTest, LinesCarryTheLocalTime)
{
    const QByteArray savedZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "XYZ-5:30"); // 5 h 30 east of UTC, no zone database needed
    ::tzset();
    DebugLog::setClock(nullptr);
    const QString log = configure("log_prefix : \"%time(yyyy-MM-dd hh:mm) \"\n");
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm");
    const QString before = QDateTime::currentDateTime().toString(format);
    DebugLog::write(0, nullptr, QStringLiteral("now"));
    const QString after = QDateTime::currentDateTime().toString(format);
    const QStringList lines = linesOf(log);
    if (hadZone)
        qputenv("TZ", savedZone);
    else
        qunsetenv("TZ");
    ::tzset();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1] == before + " now" || lines[1] == after + " now")
        << lines[1].toStdString() << " against " << before.toStdString();
}

// --- Gathering and flushing --------------------------------------------

// What the file holds now, without flushing the log first.
QByteArray onDisk(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lines gather without a write of their own; a flush, a change of output
// and the reset each write what has gathered, to the output it was for.
TEST_F(DebugLogTest, LinesGatherUntilAFlushOrAChangeOfOutput)
{
    DebugLog::setFlushInterval(3600 * 1000); // the flusher stays out of it
    const QString first = configure("log_prefix : \"\"\n");
    DebugLog::write(0, nullptr, QStringLiteral("one"));
    DebugLog::write(0, nullptr, QStringLiteral("two"));
    EXPECT_EQ(onDisk(first), QByteArray());
    DebugLog::flush();
    EXPECT_EQ(onDisk(first), "# 2026/03/01:10:15:00\r\none\r\ntwo\r\n");

    DebugLog::write(0, nullptr, QStringLiteral("three"));
    const QString second = path("second.log");
    ASSERT_TRUE(DebugLog::setOutputFile(second));
    DebugLog::write(0, nullptr, QStringLiteral("four"));
    EXPECT_TRUE(onDisk(first).endsWith("two\r\nthree\r\n"));
    EXPECT_EQ(onDisk(second), QByteArray());
    DebugLog::resetForTesting();
    EXPECT_EQ(onDisk(second), "four\r\n");
    EXPECT_FALSE(onDisk(first).contains("four"));
}

// Nobody flushes: the flusher writes the lines by itself.
TEST_F(DebugLogTest, TheFlusherWritesGatheredLinesByItself)
{
    DebugLog::setFlushInterval(50);
    const QString log = configure("log_prefix : \"\"\n");
    for (int i = 0; i < 3; ++i)
    {
        DebugLog::write(0, nullptr, QStringLiteral("round %1").arg(i));
        QDeadlineTimer deadline(30000);
        while (!onDisk(log).endsWith(QStringLiteral("round %1\r\n").arg(i).toUtf8()) &&
               !deadline.hasExpired())
            QThread::msleep(10);
        EXPECT_TRUE(onDisk(log).endsWith(QStringLiteral("round %1\r\n").arg(i).toUtf8()))
            << onDisk(log).constData();
    }
}

// An end of the process that runs no exit handlers (a fatal error) writes
// the gathered lines first. The forked child's line carries the child's
// own thread number (its process id), not one its parent's thread kept
// (earlier cases of this program wrote on this thread).
TEST_F(DebugLogTest, AnEndWithoutExitHandlersWritesTheGatheredLines)
{
    DebugLog::setFlushInterval(3600 * 1000);
    const QString log = configure("log_prefix : \"%thread(%d) \"\n");
    // No line in this process: the flusher is idle, holding no lock, when
    // the child is made.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        DebugLog::write(0, nullptr, QStringLiteral("the child's last line"));
        Platform::EndProcess(7);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
    EXPECT_TRUE(onDisk(log).endsWith(
        QStringLiteral("\r\n%1 the child's last line\r\n").arg(child).toUtf8()))
        << onDisk(log).constData();
}

// --- Several threads -----------------------------------------------------

TEST_F(DebugLogTest, LinesOfConcurrentWritersStayWhole)
{
    const QString log = configure("log_prefix : \"%thread(%x) \"\n");
    DebugLog::setMaxFileSize(20000); // cuts happen while the threads write
    constexpr int threads = 4;
    constexpr int perThread = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
        writers.emplace_back(
            [t]
            {
                for (int i = 0; i < perThread; ++i)
                    DebugLog::write(1, "Test", QString::asprintf("writer %d line %03d end", t, i));
            });
    for (std::thread &w : writers)
        w.join();

    const QRegularExpression whole(QStringLiteral("^[0-9a-f]+ writer [0-3] line [0-9]{3} end$"));
    const QStringList lines = linesOf(log);
    ASSERT_FALSE(lines.isEmpty());
    for (const QString &line : lines)
        EXPECT_TRUE(line.startsWith(QStringLiteral("# ")) || whole.match(line).hasMatch())
            << line.toStdString();
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" end")));
}

} // namespace

// A new log is created for its owner alone, and a cut at the size limit
// (a new file renamed over the old one) keeps that mode.
TEST_F(DebugLogTest, NewLogIsOwnerOnlyAndStaysSoAfterACut)
{
    const mode_t saved = umask(0);
    const QString log = path("private.log");
    const bool opened = DebugLog::setOutputFile(log);
    umask(saved);
    ASSERT_TRUE(opened);
    DebugLog::setMaxFileSize(1000);
    for (int i = 0; i < 100; ++i)
        DebugLog::write(0, nullptr, QStringLiteral("line %1 of some length to fill").arg(i));
    DebugLog::flush();
    EXPECT_LT(QFileInfo(log).size(), 1100);
    struct stat status = {};
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Arguments up to the limit and paths stay whole; a longer value is cut to
// its head with its length in bytes (a hex value's bytes, two digits each;
// other text's UTF-8 bytes), digits grouped by three.
TEST_F(DebugLogTest, LongArgumentsAreShortenedWithTheirLength)
{
    const QString atLimit(DebugLog::argumentLogLimit, u'A');
    // A stored preview of 34,512 bytes, sent as two hex digits per byte.
    const QString hex = QString(2 * 34512, u'F').replace(0, 6, QStringLiteral("3F8A9C"));
    const QString path = QStringLiteral("//depot/") + QString(200, u'p') + QStringLiteral(".png#1");
    const QString wide = QString(30, QChar(0xe9)) + QString(40, u'x'); // 70 characters, 100 bytes
    // A head that would end between the halves of a pair ends before it.
    const QString pairs =
        QString(15, u'x') + QString::fromUtf8("\xf0\x9f\x98\x80") + QString(60, u'y');
    const struct
    {
        const char *name;
        QString argument;
        QString logged;
    } cases[] = {
        {"short", QStringLiteral("-n"), QStringLiteral("-n")},
        {"empty", QString(), QString()},
        {"at the limit", atLimit, atLimit},
        {"one past the limit", atLimit + u'B',
         QString(16, u'A') + QChar(0x2026) + QStringLiteral("(65 bytes)")},
        {"a preview's hex", hex,
         QStringLiteral("3F8A9CFFFFFFFFFF") + QChar(0x2026) + QStringLiteral("(34,512 bytes)")},
        {"a 576-byte value", QString(1152, u'e'),
         QString(16, u'e') + QChar(0x2026) + QStringLiteral("(576 bytes)")},
        {"odd number of hex digits is text", QString(1151, u'e'),
         QString(16, u'e') + QChar(0x2026) + QStringLiteral("(1,151 bytes)")},
        {"a long depot path", path, path},
        {"length in bytes", wide,
         QString(16, QChar(0xe9)) + QChar(0x2026) + QStringLiteral("(100 bytes)")},
        {"pair at the head's end", pairs,
         QString(15, u'x') + QChar(0x2026) + QStringLiteral("(79 bytes)")},
        {"a million", QString(1234567, u'0'),
         QString(16, u'0') + QChar(0x2026) + QStringLiteral("(1,234,567 bytes)")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DebugLog::shortenedArgument(c.argument), c.logged) << c.name;
}

} // namespace debuglog_test

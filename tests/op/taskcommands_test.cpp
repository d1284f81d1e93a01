// Tests of the small command tasks: annotate's Unicode line texts, info's
// merged record with its charset and unicode check, dirs' records and its
// path error, print's UTF-8 file names, and the broker's command word; and
// that the factory hands out each class for its types. Fixtures are tagged
// dictionaries played through the scripted connection; the oracle is the
// tables of the tasks' rules (CP1252 as the code page of a non-Unicode
// connection, where byte E9 is "é").

#include <gtest/gtest.h>

#include <memory>

#include "op/taskannotate.h"
#include "op/taskbroker.h"
#include "op/taskdirs.h"
#include "op/taskform.h"
#include "op/taskfstat.h"
#include "op/taskinfo.h"
#include "op/taskprint.h"
#include "op/taskstream.h"
#include "scriptedconnection_fixture.h"
#include "support/charsetapi.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"
#include "taskharness_fixture.h"

namespace taskcommands_test
{

using TaskHarness::SignalRecorder;
using TaskHarness::waitForCondition;
using Step = ScriptedConnection::Step;

namespace
{

// The factory returns a raw pointer and the smart pointer takes ownership at once, so a task is
// freed even when a check fails. Only the broker cases pass a name; the other types use the empty
// default.
std::unique_ptr<Op::Task> taskOf(Op::OperationType type, const QString &name = {})
{
    return std::unique_ptr<Op::Task>(Op::Task::create(type, name));
}

// Runs the task on a connection with the script and waits for it.
void runScript(Op::Task *task, ScriptedConnection &connection, const QList<Step> &steps,
               SignalRecorder &recorder)
{
    // The script has to be in place before the pool thread starts, because the task plays it as
    // soon as it runs.
    connection.setScript(steps);
    TaskHarness::runOnPool(task, &connection);
    // The wait ends once the recorder has seen the task finish, so callers may read its records
    // and messages without further waiting. ASSERT needs a void function, which is why results
    // come back through the recorder.
    ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
}

// Makes a step that calls Finished() on the task explicitly. The info test ends each script with
// it, since there the merged record is expected only after the last tagged record.
Step finished()
{
    return ScriptedConnection::call([](ClientUser *ui) { ui->Finished(); });
}

} // namespace

TEST(TaskFactory, CommandTypesGetTheirTaskClasses)
{
    using namespace Op::OpTypes_h;
    // Fifteen types share one task class, so type() is checked as well: the class alone would not
    // show that the factory passed the requested type on.
    const OperationType formTypes[] = {OT_Branch, OT_Change, OT_Client,  OT_Depot,   OT_Group,
                                       OT_Job,    OT_Label,  OT_License, OT_Protect, OT_Remote,
                                       OT_Repo,   OT_Spec,   OT_Typemap, OT_User,    OT_Workspace};
    for (OperationType type : formTypes)
    {
        auto task = taskOf(type);
        EXPECT_NE(dynamic_cast<Op::TaskForm *>(task.get()), nullptr) << type;
        // The second cast keeps these types apart from OT_Stream, which gets a class of its own
        // below.
        EXPECT_EQ(dynamic_cast<Op::TaskStream *>(task.get()), nullptr) << type;
        EXPECT_EQ(task->type(), type);
    }
    // The temporary task lives until the comparison is done, so the cast pointer is still valid
    // when it is tested against null.
    EXPECT_NE(dynamic_cast<Op::TaskStream *>(taskOf(OT_Stream).get()), nullptr);
    EXPECT_NE(dynamic_cast<Op::TaskAnnotate *>(taskOf(OT_Annotate).get()), nullptr);
    EXPECT_NE(dynamic_cast<Op::TaskDirs *>(taskOf(OT_Dirs).get()), nullptr);
    EXPECT_NE(dynamic_cast<Op::TaskFstat *>(taskOf(OT_Fstat).get()), nullptr);
    EXPECT_NE(dynamic_cast<Op::TaskInfo *>(taskOf(OT_Info).get()), nullptr);
    EXPECT_NE(dynamic_cast<Op::TaskPrint *>(taskOf(OT_Print).get()), nullptr);
    auto broker = taskOf(OT_Broker, "my-tool");
    EXPECT_NE(dynamic_cast<Op::TaskBroker *>(broker.get()), nullptr);
    // For a broker task the given name becomes the command itself, even before anything has run.
    EXPECT_EQ(broker->command(), "my-tool");
    // The list types keep the plain task.
    auto changes = taskOf(OT_Changes);
    EXPECT_EQ(dynamic_cast<Op::TaskForm *>(changes.get()), nullptr);
    // OT_Changes has no class of its own here, yet it still needs a rename table. The failed form
    // cast alone would not prove that.
    EXPECT_NE(changes->renameTable(), nullptr);
}

TEST(TaskBroker, TheCommandThatRunsIsTheGivenWord)
{
    ScriptedConnection connection;
    auto task = taskOf(Op::OpTypes_h::OT_Broker, "my-tool");
    task->addArg("-x");
    SignalRecorder recorder(task.get());
    // With an empty script no callback reaches the task. It must still run the command once and
    // report that it is done.
    runScript(task.get(), connection, {}, recorder);
    ASSERT_EQ(connection.runCount(), 1);
    // The connection receives the bare word without "-x". The argument belongs to the argument
    // list, while commandLine() puts the "zv" prefix in front of the word.
    EXPECT_EQ(connection.runs().first().command, "my-tool");
    EXPECT_TRUE(task->commandLine().startsWith("zv my-tool"));
}

TEST(TaskAnnotate, LineTextsAreUtf8OnceTheFileIsUnicode)
{
    struct Case
    {
        const char *name;
        QList<ScriptedConnection::Record> records;
        // The length counts too: the test requires exactly one delivered record for each scripted
        // one.
        QStringList expectedData; // the "data" of each record
    };
    // Byte E9 is "é" in CP1252 (the connection's code page below); the
    // UTF-8 bytes of "é" are two other characters there.
    const QByteArray utf8 = "caf\xc3\xa9";
    // In the first case "utf16" switches the task to UTF-8 for good: bytes C3 A9 give "é" in the
    // record without a type and even in the one typed "text", where CP1252 would give two
    // characters. "utf8+k" does not switch, so the single byte E9 is read as CP1252. In the last
    // case the fields are taken in order: E9 is decoded before "utf8" is seen, and only the next
    // record is read as UTF-8.
    const Case cases[] = {
        {"utf16 in the first record decodes every later one",
         {{{"type", "utf16"}, {"data", utf8}},
          {{"data", utf8}},
          {{"type", "text"}, {"data", utf8}}},
         {"café", "café", "café"}},
        {"utf8 with a modifier does not count",
         {{{"type", "utf8+k"}, {"data", "caf\xe9"}}},
         {"café"}},
        {"text stays in the code page",
         {{{"type", "text"}, {"data", "caf\xe9"}}, {{"type", "utf8"}, {"data", utf8}}},
         {"café", "café"}},
        {"data before type in one record is read before the flag",
         {{{"data", "caf\xe9"}, {"type", "utf8"}}, {{"data", utf8}}},
         {"café", "café"}},
    };
    // The override must be active before a task decodes anything; otherwise the meaning of byte E9
    // would depend on the machine that runs the test.
    CharSetApi::OverrideCodePages(1252, 1252);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        // Only a connection that is not Unicode uses the code page, so the switch made by the file
        // type becomes visible.
        connection.setServerUnicode(false);
        QList<Step> steps;
        // Each record gets a "func" field at its end, so that the loop below can check that it is
        // removed without listing it in every case.
        for (const auto &record : c.records)
            steps.append(
                ScriptedConnection::tagged(record + ScriptedConnection::Record{{"func", "x"}}));
        auto task = taskOf(Op::OpTypes_h::OT_Annotate);
        SignalRecorder recorder(task.get());
        runScript(task.get(), connection, steps, recorder);
        ASSERT_EQ(recorder.records.size(), c.expectedData.size());
        for (qsizetype i = 0; i < c.expectedData.size(); ++i)
        {
            EXPECT_EQ(recorder.records[i].value("data"), c.expectedData[i]) << i;
            EXPECT_FALSE(recorder.records[i].contains("func"));
        }
    }
    // The override is not tied to a connection or a task, so it would otherwise stay in force for
    // the tests that follow.
    CharSetApi::ClearCodePageOverride();
}

TEST(TaskInfo, RecordsMergeIntoOneAtTheEnd)
{
    struct Case
    {
        const char *name;
        bool serverUnicode;
        QString charset;
        QList<ScriptedConnection::Record> records;
        Op::TagDict expected;
        // How many messages with the Unicode server text the case must produce. Zero is checked as
        // strictly as one.
        int unicodeErrors;
    };
    // In the first case "b" replaces "a", userName is added from the second record and "NULL"
    // becomes "null". The root "/ws/nullx" shows that only the whole value is folded, not a part
    // of it. With "unicode" present, the record also gets the connection's charset: empty when
    // none is configured, and "utf8" in place of the "server" that was sent. The error comes only
    // when the server is Unicode and the connection is not.
    const Case cases[] = {
        {"the later value wins, func dropped, null root folded",
         false,
         QString(),
         {{{"serverName", "a"}, {"clientRoot", "NULL"}, {"func", "client-FstatInfo"}},
          {{"serverName", "b"}, {"userName", "jo"}}},
         {{"serverName", "b"}, {"clientRoot", "null"}, {"userName", "jo"}},
         0},
        {"a real root is kept",
         false,
         QString(),
         {{{"clientRoot", "/ws/nullx"}}},
         {{"clientRoot", "/ws/nullx"}},
         0},
        {"a unicode server through a non-unicode connection",
         false,
         QString(),
         {{{"unicode", "enabled"}, {"serverName", "s"}}},
         {{"unicode", "enabled"}, {"serverName", "s"}, {"charset", ""}},
         1},
        {"on a unicode connection: no error, the configured charset",
         true,
         QStringLiteral("utf8"),
         {{{"unicode", "enabled"}, {"charset", "server"}}},
         {{"unicode", "enabled"}, {"charset", "utf8"}},
         0},
        {"nothing came: an empty record", false, QString(), {}, {}, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        connection.setServerUnicode(c.serverUnicode);
        if (!c.charset.isEmpty())
        {
            // The settings and their configuration are local values, so the changed configuration
            // must be put back into the settings and those back into the connection to take
            // effect.
            Op::ConnectionSettings settings = connection.settings();
            Op::Configuration config = settings.configuration();
            config.setCharset(c.charset);
            settings.setConfiguration(config);
            // The qualified name calls the base class version directly, whatever the scripted
            // class defines under the same name.
            connection.Op::Connection::setSettings(settings);
            // The flag is set again after the settings were replaced, so that the value of the
            // case is the one in force during the run.
            connection.setServerUnicode(c.serverUnicode);
        }
        QList<Step> steps;
        for (const auto &record : c.records)
            steps.append(ScriptedConnection::tagged(record));
        steps.append(finished());
        auto task = taskOf(Op::OpTypes_h::OT_Info);
        SignalRecorder recorder(task.get());
        runScript(task.get(), connection, steps, recorder);
        // One record is required even when the server sent none; the last case then compares it
        // with an empty dictionary.
        ASSERT_EQ(recorder.records.size(), 1) << recorder.lines.join('\n').toStdString();
        EXPECT_EQ(recorder.records.first(), c.expected);
        // Messages are counted by their text, so other messages would not disturb the count.
        int unicodeErrors = 0;
        for (const Op::Message &m : recorder.messages)
            if (m.text().contains("Unicode server permits only unicode enabled clients."))
                ++unicodeErrors;
        EXPECT_EQ(unicodeErrors, c.unicodeErrors);
    }
}

TEST(TaskDirs, RecordsAsTaggedDataAndThePathErrorKeptFromThePrompter)
{
    ScriptedConnection connection;
    auto task = taskOf(Op::OpTypes_h::OT_Dirs);
    SignalRecorder recorder(task.get());
    // The tagged record comes before the error, which shows that a result already delivered
    // survives the failure that follows.
    runScript(task.get(), connection,
              {ScriptedConnection::tagged({{"dir", "//depot/a"}, {"func", "x"}}),
               ScriptedConnection::message(MsgDm::MustReferClientDepot, {"//x", "ws"})},
              recorder);
    ASSERT_EQ(recorder.records.size(), 1);
    EXPECT_EQ(recorder.records.first(), Op::TagDict({{"dir", "//depot/a"}}));
    // The message is still delivered although the dialog is suppressed: the flag changes how the
    // error is shown, not whether it is reported or whether the task failed.
    ASSERT_EQ(recorder.messages.size(), 1);
    EXPECT_TRUE(task->suppressErrorDialog());
    EXPECT_FALSE(task->succeeded());

    // A second task on its own connection starts with a fresh flag. Its path error is a different
    // message, and that one must leave the dialog enabled.
    ScriptedConnection other;
    auto plain = taskOf(Op::OpTypes_h::OT_Dirs);
    SignalRecorder otherRecorder(plain.get());
    runScript(plain.get(), other,
              {ScriptedConnection::message(MsgDb::PathNotUnderClientS, {"/x", "/ws"})},
              otherRecorder);
    EXPECT_FALSE(plain->suppressErrorDialog());
}

TEST(TaskPrint, FilesItWritesAreNamedInUtf8)
{
    const int kinds[] = {1, 2, 12, 15};
    for (int kind : kinds)
    {
        SCOPED_TRACE(kind);
        ScriptedConnection connection;
        connection.setServerUnicode(false);
        // The value stays -1 if the callback gets no file, so a missing file fails the check below
        // instead of passing unnoticed.
        int pathCharSet = -1;
        auto task = taskOf(Op::OpTypes_h::OT_Print);
        SignalRecorder recorder(task.get());
        runScript(task.get(), connection,
                  {ScriptedConnection::call(
                      [&pathCharSet, kind](ClientUser *ui)
                      {
                          // The caller owns the file object that File() returns. It is deleted
                          // inside the callback, after its charset has been read, and never
                          // opened.
                          std::unique_ptr<FileSys> file(ui->File(kind));
                          if (file) pathCharSet = file->GetPathCharSet();
                      })},
                  recorder);
        EXPECT_EQ(pathCharSet, 1);
    }
    // The plain task leaves the library's default.
    ScriptedConnection connection;
    // Two markers keep failures apart: -1 means that the callback never ran, -2 that it ran but
    // got no file.
    int plainCharSet = -1;
    auto plain = taskOf(Op::OpTypes_h::OT_Files);
    SignalRecorder recorder(plain.get());
    runScript(plain.get(), connection,
              {ScriptedConnection::call(
                  [&plainCharSet](ClientUser *ui)
                  {
                      std::unique_ptr<FileSys> file(ui->File(1));
                      plainCharSet = file ? file->GetPathCharSet() : -2;
                  })},
              recorder);
    // The 0 here against the 1 above shows that the print task sets the charset itself and does
    // not inherit it.
    EXPECT_EQ(plainCharSet, 0);
}

} // namespace taskcommands_test

// Tests of the form and stream tasks: the form text handed to a writing
// command, the form fields as tagged data with "IsUnloaded", the rewrite of
// the server's form-syntax error into field and line (with a server line
// outside the form held to the form's lines), and an unloaded stream as a
// tagged record. Oracle: the label rule checked against python3's re.match
// on the same lines, and the table of the rewrite's cases.

#include <gtest/gtest.h>

#include <QProcess>

#include <memory>

#include "op/taskform.h"
#include "scriptedconnection_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"
#include "taskharness_fixture.h"
#include "tests/testserver/testserver.h"

namespace taskform_test
{

using TaskHarness::SignalRecorder;
using TaskHarness::waitForCondition;
using Step = ScriptedConnection::Step;

namespace
{

// Hands the raw pointer from the factory straight to a unique_ptr, so the calling test owns the
// task and it dies at the end of that scope. The second argument of create is left empty; a test
// that needs a form sets it through setVariable before the run.
std::unique_ptr<Op::Task> formTaskOf(Op::OperationType type)
{
    return std::unique_ptr<Op::Task>(Op::Task::create(type, {}));
}

// Plays the steps to the task on the pool and blocks until the recorder has seen it finish. The
// recorder must be built on the task before this call, or it could miss signals. The assertion
// returns from this helper alone, so a timeout marks the test as failed but the caller carries on;
// callers therefore assert the recorded counts before they take a first element.
void runFormScript(Op::Task *task, ScriptedConnection &connection, const QList<Step> &steps,
                   SignalRecorder &recorder)
{
    connection.setScript(steps);
    TaskHarness::runOnPool(task, &connection);
    ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
}

// The server's form-syntax error: a first message, then the line and the
// domain; extra adds a fourth message.
Step formSyntaxError(const char *line, bool extra = false)
{
    // One Error object carries all the messages of the step: each further Set adds a message
    // behind the first instead of replacing it. The rewrite has to find the line and the domain
    // behind this leading message.
    Step step = ScriptedConnection::message(MsgDm::MustReferClientDepot, {"//x/...", "ws1"});
    step.error.Set(MsgDb::ErrorDetectedLine) << line;
    step.error.Set(MsgServer::ErrorSpecification) << "client";
    if (extra) step.error.Set(MsgDb::ErrorDetectedLine) << "9";
    return step;
}

const char *const sampleForm = "# A comment\n"             // 1
                               "Client:\tws1\n"            // 2
                               "\n"                        // 3
                               "View:\n"                   // 4
                               "\t//depot/... //ws1/...\n" // 5
                               "\t//x/... //ws1/x/...\n"   // 6
                               "\tC:\\x\n"                 // 7
                               "Options:\tnoallwrite";     // 8

} // namespace

TEST(TaskForm, FormSyntaxErrorsNameFieldAndLine)
{
    struct Case
    {
        const char *name;
        const char *form; // null: no inputForm variable
        const char *line;
        bool extra;
        QString expected; // the rewritten message's second line, or the original
    };
    const Case cases[] = {
        {"a mapping under View", sampleForm, "5", false,
         "Error at line 1 of field 'View' in client specification."},
        {"the label line itself", sampleForm, "4", false,
         "Error at line 0 of field 'View' in client specification."},
        {"a tab-indented Windows path counts as a label", sampleForm, "7", false,
         "Error at line 0 of field '\tC' in client specification."},
        {"before any label", sampleForm, "1", false,
         "Error at line 0 of field '' in client specification."},
        {"no inputForm: no field, line L - 1", nullptr, "5", false,
         "Error at line 4 of field '' in client specification."},
        {"a line past the form's end is held to its last line", sampleForm, "500", false,
         "Error at line 0 of field 'Options' in client specification."},
        {"a line below 1 is held to the first", sampleForm, "-3", false,
         "Error at line 0 of field '' in client specification."},
        {"a fourth message: passed on unchanged", sampleForm, "5", true,
         "Error detected at line 5."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        auto task = formTaskOf(Op::OpTypes_h::OT_Client);
        // A null form leaves the variable unset altogether, which is a different case from a form
        // that is set but empty.
        if (c.form) task->setVariable("inputForm", QString::fromUtf8(c.form));
        SignalRecorder recorder(task.get());
        runFormScript(task.get(), connection, {formSyntaxError(c.line, c.extra)}, recorder);
        // The messages of one Error reach the recorder as a single message, before and after the
        // rewrite.
        ASSERT_EQ(recorder.messages.size(), 1);
        const Op::Message &message = recorder.messages.first();
        // The message's text holds each of its messages on a line.
        QStringList lines = message.text().trimmed().split('\n');
        // Trimming removes any indentation of the message lines. The tab in the expected field
        // name '\tC' survives, since it stands inside the line.
        for (QString &line : lines)
            line = line.trimmed();
        EXPECT_TRUE(lines.contains("//x/... - must refer to client 'ws1' or a depot."));
        EXPECT_TRUE(lines.contains(c.expected)) << message.text().toStdString();
        // The rewrite folds the line message and the domain message into one, so three messages
        // become two lines. With the extra message nothing is folded and all four stay.
        EXPECT_EQ(lines.size(), c.extra ? 4 : 2) << message.text().toStdString();
        // The rewritten error must keep its failing severity, or the task's user would take a
        // rejected form for a notice.
        EXPECT_TRUE(message.isFailure());
    }
}

TEST(TaskForm, LabelRuleAgreesWithPythonRe)
{
    // ":x" is no label because the pattern wants at least one character before the colon, while
    // the leading blank of " Root: /x" counts as such a character.
    const QStringList lines = {"View:",     "\tC:\\x",      "\t//depot/... //ws/...",
                               "",          ":x",           "Options:\tallwrite",
                               " Root: /x", "Description:", "no colon"};
    for (int i = 0; i < lines.size(); ++i)
    {
        SCOPED_TRACE(lines[i].toStdString());
        QProcess python;
        // The line travels as an argument of its own and not inside the script text, so its tab
        // and backslash need no quoting for python.
        python.start(QString::fromStdString(testserver::Python()),
                     {"-c",
                      "import re,sys; print(1 if re.match(r'[^:\\n]+:', "
                      "sys.argv[1]) else 0)",
                      lines[i]});
        ASSERT_TRUE(python.waitForFinished(10000));
        const bool label = python.readAllStandardOutput().trimmed() == "1";
        // A form whose line i + 1 is this one, after a label line "A:".
        const Op::FormErrorPlace place =
            Op::formErrorPlace("A:\n" + lines.mid(0, i + 1).join('\n'), i + 2);
        if (label)
            EXPECT_EQ(place.line, 0);
        else
            EXPECT_NE(place.line, 0);
    }
}

TEST(TaskForm, InputDataIsTheFormTextInTheConnectionsEncoding)
{
    struct Case
    {
        const char *name;
        bool unicode;
        QString form;
        QByteArray expected;
    };
    // The second case still sets the variable, but to a null string; the command must then receive
    // an empty text.
    const Case cases[] = {
        {"unicode: UTF-8", true, QString::fromUtf8("Client:\tw\u00e9\n"), "Client:\tw\xc3\xa9\n"},
        {"no form: empty", true, QString(), QByteArray()},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        connection.setServerUnicode(c.unicode);
        auto task = formTaskOf(Op::OpTypes_h::OT_Client);
        task->setVariable("inputForm", c.form);
        // The starting value matters for the empty case: if the callback never ran, an input that
        // began empty would pass.
        QByteArray input = "stale";
        SignalRecorder recorder(task.get());
        runFormScript(task.get(), connection,
                      {ScriptedConnection::call(
                          [&input](ClientUser *ui)
                          {
                              StrBuf buf;
                              // The buffer is filled beforehand so that InputData has to replace
                              // its content. Appending to it, or leaving it alone when there is no
                              // form, would show up as "stale" in the result.
                              buf.Set("stale");
                              Error e;
                              ui->InputData(&buf, &e);
                              input = QByteArray(buf.Text(), buf.Length());
                          })},
                      recorder);
        EXPECT_EQ(input, c.expected);
    }
}

// The server's bookkeeping fields func, specdef and specFormatted must not reach the record.
// IsUnloaded is filled in with "0" only where the server sent none, so the label's "1" survives,
// and a user form does not get the field even when a lower-case "client" key is present.
TEST(TaskForm, FieldsAsTaggedDataWithIsUnloaded)
{
    struct Case
    {
        const char *name;
        Op::OperationType type;
        ScriptedConnection::Record record;
        Op::TagDict expected;
    };
    const Case cases[] = {
        {"a client without IsUnloaded gets 0",
         Op::OpTypes_h::OT_Client,
         {{"Client", "ws1"},
          {"func", "x"},
          {"specdef", "d"},
          {"specFormatted", ""},
          {"Root", "/w"}},
         {{"Client", "ws1"}, {"Root", "/w"}, {"IsUnloaded", "0"}}},
        {"the server's value is kept",
         Op::OpTypes_h::OT_Label,
         {{"IsUnloaded", "1"}, {"Label", "l"}},
         {{"Label", "l"}, {"IsUnloaded", "1"}}},
        {"a stream too",
         Op::OpTypes_h::OT_Stream,
         {{"Stream", "//s/main"}},
         {{"Stream", "//s/main"}, {"IsUnloaded", "0"}}},
        {"a user gets none",
         Op::OpTypes_h::OT_User,
         {{"User", "jo"}, {"client", "lower-case names do not count"}},
         {{"User", "jo"}, {"client", "lower-case names do not count"}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        auto task = formTaskOf(c.type);
        SignalRecorder recorder(task.get());
        runFormScript(task.get(), connection, {ScriptedConnection::tagged(c.record)}, recorder);
        ASSERT_EQ(recorder.records.size(), 1);
        EXPECT_EQ(recorder.records.first(), c.expected);
    }
}

// For a stream, the error that it has been unloaded is an answer and not a failure: the task turns
// the error's argument into a record and still succeeds.
TEST(TaskStream, AnUnloadedStreamIsATaggedRecordNotAnError)
{
    ScriptedConnection connection;
    auto task = formTaskOf(Op::OpTypes_h::OT_Stream);
    SignalRecorder recorder(task.get());
    runFormScript(task.get(), connection,
                  {ScriptedConnection::message(MsgDm::HasBeenUnloadedMustReloaded,
                                               {"Stream", "//str\xc3\xa9/main"})},
                  recorder);
    EXPECT_TRUE(recorder.messages.isEmpty());
    ASSERT_EQ(recorder.records.size(), 1);
    // The bytes C3 A9 in the error's argument must arrive as the one character é, so the name is
    // decoded as UTF-8 on its way into the record.
    EXPECT_EQ(recorder.records.first(),
              Op::TagDict({{"Stream", QString::fromUtf8("//stré/main")}, {"IsUnloaded", "1"}}));
    EXPECT_TRUE(task->succeeded());

    // Any other error takes the form task's way, rewrite included.
    ScriptedConnection other;
    auto stream = formTaskOf(Op::OpTypes_h::OT_Stream);
    stream->setVariable("inputForm", QString::fromUtf8(sampleForm));
    SignalRecorder otherRecorder(stream.get());
    runFormScript(stream.get(), other, {formSyntaxError("6")}, otherRecorder);
    ASSERT_EQ(otherRecorder.messages.size(), 1);
    EXPECT_TRUE(otherRecorder.messages.first().text().contains(
        "Error at line 2 of field 'View' in client specification."));
}

} // namespace taskform_test

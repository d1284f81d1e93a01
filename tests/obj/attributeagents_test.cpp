// The attribute-files and attribute agents against the recording context:
// the fstat a run sends and which records it lists (one row per record
// kind: deleted heads, existing attributes, revision 0, escaped names); the
// attrib commands for text and byte values and deletions, with the hex
// text checked against xxd; names of blanks; failures.

#include <gtest/gtest.h>

#include <QProcess>

#include "agentharness_fixture.h"
#include "obj/attribfilesagent.h"
#include "obj/attributeagent.h"
#include "op/filespecarg.h"

namespace attributeagents_test
{

using ObjTest::Reply;

namespace
{

// Builds one listing record. The path is given in its escaped form and the plain path is derived
// from it, so the two cannot disagree. With hasThumb the record carries both the attribute and its
// digest, as a file that already has "thumb" would.
Op::Fstat attributeRecord(const QString &depotFile, int headRev, int headAction, bool hasThumb)
{
    Op::Fstat f;
    f.depotFile = depotFile;
    f.plainDepotFile = unescapePathWildcards(depotFile);
    f.headRev = headRev;
    f.headAction = headAction;
    if (hasThumb)
    {
        // The escape ends after 89 because P is not a hex digit, so the value is four bytes long.
        f.attributes.insert(QStringLiteral("attr-thumb"), QByteArray("\x89PNG"));
        f.attributes.insert(QStringLiteral("attrDigest-thumb"), QStringLiteral("0123"));
    }
    return f;
}

// xxd's upper-case plain hex of the bytes, lines joined.
QString attributeXxdUpper(const QByteArray &bytes)
{
    QProcess xxd;
    xxd.start(QStringLiteral("xxd"), {QStringLiteral("-p"), QStringLiteral("-u")});
    xxd.write(bytes);
    // xxd reads until the end of its input. Without closing the channel it would wait for more,
    // and the wait below would run into its time limit.
    xxd.closeWriteChannel();
    // The returned text holds characters that are no hex digits, so a missing or stuck xxd shows
    // up as a readable mismatch in the comparing test.
    if (!xxd.waitForFinished(30000)) return QStringLiteral("<xxd did not finish>");
    // Plain xxd output breaks after 60 digits, that is 30 bytes, while the command argument is one
    // unbroken text.
    return QString::fromLatin1(xxd.readAllStandardOutput()).remove(QLatin1Char('\n'));
}

// The agency keeps a pointer to the context, so the context is declared first: it is built before
// the agency and destroyed after it. Google Test makes a new fixture for each test, so no recorded
// command carries over from another one.
class AttributeAgentsTest : public testing::Test
{
protected:
    ObjTest::RecordingContext context;
    ObjTest::AgentAgency agency{&context};
};

} // namespace

TEST_F(AttributeAgentsTest, TheFilesOfAChangeThatLackTheAttribute)
{
    // Holds the escapes of @, #, % and *, plus a blank and a non-ASCII letter. The expected lists
    // below repeat it unchanged with "#1" added, so the path must stay escaped and must not be
    // escaped twice.
    const QString odd = QStringLiteral("//depot/odd/a%40b%23c%25d%2Ae f \u00e9.png");
    // Both cases replay the same rows. The rows with head actions 5, 13, 14 and 2 and the row
    // without a path are expected in neither case. The row with head revision 0 is listed, but
    // without a "#0" behind its path.
    const QList<Reply> replies = {
        Reply::fstatRecord(attributeRecord("//depot/a.png", 3, 6, false)),
        Reply::fstatRecord(attributeRecord("//depot/has.png", 2, 6, true)),
        Reply::fstatRecord(attributeRecord("//depot/gone.png", 4, 5, false)),
        Reply::fstatRecord(attributeRecord("//depot/moved.png", 2, 13, false)),
        Reply::fstatRecord(attributeRecord("//depot/purged.png", 2, 14, false)),
        Reply::fstatRecord(attributeRecord("//depot/archived.png", 2, 2, false)),
        Reply::fstatRecord(attributeRecord("", 1, 1, false)),
        Reply::fstatRecord(attributeRecord("//depot/norev.png", 0, 1, false)),
        Reply::fstatRecord(attributeRecord(odd, 1, 1, false)),
    };
    // The expected lists are compared in order, which is the order of the records above.
    struct Case
    {
        const char *name;
        bool skipExisting;
        QStringList files;
        QStringList withAttribute; // of files, those whose digest was listed
    };
    const Case cases[] = {
        {"skipping those that have it",
         true,
         {"//depot/a.png#3", "//depot/norev.png", odd + "#1"},
         {}},
        {"listing them all",
         false,
         {"//depot/a.png#3", "//depot/has.png#2", "//depot/norev.png", odd + "#1"},
         {"//depot/has.png#2"}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The constructor gets the opposite of what the case wants, so the case passes just when
        // setSkipExisting overrides that choice.
        Obj::AttribFilesAgent agent(&agency, QStringLiteral("thumb"), !c.skipExisting);
        agent.setSkipExisting(c.skipExisting);
        agent.setChange(5);
        QList<bool> done;
        QObject::connect(&agent, &Obj::AttribFilesAgent::done,
                         [&done](bool ok) { done.append(ok); });
        agent.run();
        // Taking the command out empties the list, so the count is one again in the second pass.
        // The assertion comes first because takeFirst needs a list that is not empty.
        ASSERT_EQ(context.recorded.size(), 1);
        const ObjTest::RecordedOperation sent = context.recorded.takeFirst();
        EXPECT_EQ(sent.type, Op::OpTypes_h::OT_Fstat);
        // The change number follows "-e" and the attribute name follows "-A". The arguments are
        // the same in both cases: skipping is decided from the records, not by the server.
        EXPECT_EQ(sent.args, QStringList({"-e", "5", "-Rc", "-Oad", "-A", "thumb", "//..."}));
        EXPECT_TRUE(sent.tagged);
        ASSERT_TRUE(context.replay(replies));
        // One entry means the signal came once, although nine records were replayed.
        EXPECT_EQ(done, QList<bool>({true}));
        EXPECT_EQ(agent.files(), c.files);
        EXPECT_EQ(agent.withAttribute(), c.withAttribute);
    }
}

TEST_F(AttributeAgentsTest, TheFilesAgentWithoutANameChangeOrSuccess)
{
    // With a null name the "-A" pair is left out, while the rest of the command stays as it is for
    // a named attribute.
    Obj::AttribFilesAgent unnamed(&agency, QString(), false);
    unnamed.setChange(7);
    unnamed.run();
    ASSERT_EQ(context.recorded.size(), 1);
    EXPECT_EQ(context.recorded.takeFirst().args, QStringList({"-e", "7", "-Rc", "-Oad", "//..."}));
    ASSERT_TRUE(context.replay({}));

    Obj::AttribFilesAgent agent(&agency, QStringLiteral("thumb"), true);
    QList<bool> done;
    QStringList messages;
    QObject::connect(&agent, &Obj::AttribFilesAgent::done, [&done](bool ok) { done.append(ok); });
    QObject::connect(&agent, &Obj::Agent::message,
                     [&messages](const Op::Message &m, const Op::Operation *)
                     { messages.append(m.text().trimmed()); });
    agent.run(); // no change set
    // The refusal is reported during run() itself, with no reply played and no command recorded.
    EXPECT_EQ(done, QList<bool>({false}));
    EXPECT_EQ(context.recorded.size(), 0);

    // The same agent is used again after its refusal. The done list is not cleared, so the failed
    // run adds a second false to the first.
    agent.setChange(9);
    agent.run();
    // The record arrives before the error. The run then reports false, yet files() still holds
    // what was listed up to that point, so a caller has to look at the result before using the
    // list.
    ASSERT_TRUE(context.replay({Reply::fstatRecord(attributeRecord("//depot/x.png", 1, 1, false)),
                                Reply::message(ObjTest::makeMessage(3, "Connection dropped."))}));
    EXPECT_EQ(done, QList<bool>({false, false}));
    EXPECT_EQ(agent.files(), QStringList({"//depot/x.png#1"}));
    EXPECT_EQ(messages, QStringList({"Connection dropped."}));
}

// A revision that is a symbolic link, by its head type or its current
// type, is listed apart from the files: its content is a path, and a print
// of it would leave a link where the render reads. A new run starts both
// lists afresh.
TEST_F(AttributeAgentsTest, LinkRevisionsAreListedApart)
{
    // Sets the head type and the current type separately, since either one can make a revision a
    // link. An empty text stands for a record that brings no current type.
    const auto typed = [](const QString &depotFile, const char *headType, const char *type)
    {
        Op::Fstat f = attributeRecord(depotFile, 1, 1, false);
        f.headType = Obj::FileType(QString::fromLatin1(headType));
        f.type = Obj::FileType(QString::fromLatin1(type));
        return Reply::fstatRecord(f);
    };
    Obj::AttribFilesAgent agent(&agency, QStringLiteral("thumb"), true);
    agent.setChange(4);
    agent.run();
    // "opened.png" is a link by its current type alone, and "exec.png" by its head type alone,
    // with a modifier behind the base type. An empty current type does not make "text.png" a link.
    ASSERT_TRUE(context.replay({
        typed("//depot/a.png", "binary", "binary"),
        typed("//depot/head.png", "symlink", "symlink"),
        typed("//depot/opened.png", "binary", "symlink"),
        typed("//depot/exec.png", "symlink+x", ""),
        typed("//depot/text.png", "text", ""),
    }));
    EXPECT_EQ(agent.files(), QStringList({"//depot/a.png#1", "//depot/text.png#1"}));
    EXPECT_EQ(agent.links(),
              QStringList({"//depot/head.png#1", "//depot/opened.png#1", "//depot/exec.png#1"}));

    // The first run's command was never taken from the list, so it is dropped here before the
    // agent runs again.
    context.recorded.clear();
    agent.run();
    ASSERT_TRUE(context.replay({typed("//depot/b.png", "binary", "binary")}));
    EXPECT_EQ(agent.files(), QStringList({"//depot/b.png#1"}));
    EXPECT_TRUE(agent.links().isEmpty());
}

TEST_F(AttributeAgentsTest, AttribCommandsNameTheEscapedFileWithItsRevision)
{
    const QString odd = QStringLiteral("//depot/odd/a%40b%23c%25d%2Ae f \u00e9.png#2");
    // The length is given because the first byte is zero; read as a C string the value would be
    // empty. The expected hex text is 001FA0FF, with the leading zeros kept.
    const QByteArray bytes("\x00\x1f\xa0\xff", 4);
    const QByteArray empty;
    // An absent value asks for a deletion, and an empty one sets an empty value. For bytes the
    // difference is a null pointer against a pointer to an empty array; for text it is a null
    // QString against "".
    struct Case
    {
        const char *name;
        QString file;
        QString attribute;
        bool binary;
        QString text;
        const QByteArray *value;
        QStringList args;
        QString doneValue;
    };
    // A deletion leaves out "-v" and its value, and for bytes also "-e", while an empty value is
    // sent as an empty argument after "-v". The blanks around " thumb " must be gone from the
    // command.
    const Case cases[] = {
        {"bytes",
         "//depot/a.png#3",
         " thumb ",
         true,
         {},
         &bytes,
         {"-f", "-n", "thumb", "-e", "-v", "001FA0FF", "//depot/a.png#3"},
         ""},
        {"empty bytes",
         odd,
         "thumb",
         true,
         {},
         &empty,
         {"-f", "-n", "thumb", "-e", "-v", "", odd},
         ""},
        {"bytes deleted", odd, "thumb", true, {}, nullptr, {"-f", "-n", "thumb", odd}, ""},
        {"text",
         odd,
         "note",
         false,
         "hello world",
         nullptr,
         {"-f", "-n", "note", "-v", "hello world", odd},
         "hello world"},
        {"empty text", odd, "note", false, "", nullptr, {"-f", "-n", "note", "-v", "", odd}, ""},
        {"text deleted", odd, "note", false, QString(), nullptr, {"-f", "-n", "note", odd}, ""},
    };
    ObjTest::FileManagerStandIn files;
    agency.setFileManager(&files);
    Obj::AttributeAgent agent(&agency);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        QList<std::tuple<bool, QString, QString>> done;
        // The connection is kept so that it can be cut at the end of the pass. The lambda refers
        // to this pass's own list, which is gone when the next pass makes the shared agent emit
        // again.
        const auto watch =
            QObject::connect(&agent, &Obj::AttributeAgent::done,
                             [&done](bool ok, const QString &name, const QString &value) {
                                 done.append({ok, name, value});
                             });
        const Op::FileSpecArg file = Op::FileSpecArg::fromEscaped(c.file);
        if (c.binary)
            agent.setBinaryAttribute(file, c.attribute, c.value);
        else
            agent.setAttribute(file, c.attribute, c.text);
        ASSERT_EQ(context.recorded.size(), 1);
        const ObjTest::RecordedOperation sent = context.recorded.takeFirst();
        EXPECT_EQ(sent.type, Op::OpTypes_h::OT_Attribute);
        EXPECT_EQ(sent.args, c.args);
        EXPECT_FALSE(sent.tagged);
        ASSERT_TRUE(
            context.replay({Reply::fstatRecord(attributeRecord("//depot/a.png", 3, 6, true))}));
        ASSERT_EQ(done.size(), 1);
        // The name comes back trimmed. The value comes back for text requests, whereas the byte
        // requests report an empty text.
        EXPECT_EQ(done[0], std::make_tuple(true, c.attribute.trimmed(), c.doneValue));
        QObject::disconnect(watch);
    }
    // Only text requests hand their records to the file manager.
    EXPECT_EQ(files.depotFiles.size(), 3);
}

TEST_F(AttributeAgentsTest, TheHexTextOfAValueIsWhatXxdWrites)
{
    // 7919 is odd, so the low byte runs through all 256 values in every 256 steps. The value
    // starts 00 EF DE, as 7919 & 0xff is 239 and 2 * 7919 & 0xff is 222.
    QByteArray value;
    for (int i = 0; i < 3000; ++i)
        value.append(char((i * 7919) & 0xff));
    Obj::AttributeAgent agent(&agency);
    agent.setBinaryAttribute(Op::FileSpecArg::fromEscaped("//depot/a.png#1"), "thumb", &value);
    ASSERT_EQ(context.recorded.size(), 1);
    // The arguments are "-f", "-n", the name, "-e", "-v" and then the hex text, which puts it at
    // index 5. With fewer arguments value() gives an empty text, so the comparison fails instead
    // of reading past the end.
    EXPECT_EQ(context.recorded[0].args.value(5), attributeXxdUpper(value));
}

TEST_F(AttributeAgentsTest, ANameOfBlanksOrAFailureReportsFalse)
{
    Obj::AttributeAgent agent(&agency);
    QList<bool> done;
    QStringList messages;
    QObject::connect(&agent, &Obj::AttributeAgent::done,
                     [&done](bool ok, const QString &, const QString &) { done.append(ok); });
    QObject::connect(&agent, &Obj::Agent::message,
                     [&messages](const Op::Message &m, const Op::Operation *)
                     { messages.append(m.text()); });
    const QByteArray bytes("x");
    // The name is empty once its blanks are trimmed, so this request and the next, with an empty
    // name, are refused in the same way.
    agent.setBinaryAttribute(Op::FileSpecArg::fromEscaped("//depot/a.png#1"), "  ", &bytes);
    agent.setAttribute(Op::FileSpecArg::fromEscaped("//depot/a.png#1"), "", "v");
    EXPECT_EQ(done, QList<bool>({false, false}));
    EXPECT_TRUE(context.recorded.isEmpty());

    agent.setAttribute(Op::FileSpecArg::fromEscaped("//depot/a.png#1"), "thumb", "v");
    ASSERT_TRUE(context.replay({Reply::message(ObjTest::makeMessage(3, "No permission."))}));
    EXPECT_EQ(done, QList<bool>({false, false, false}));
    // The failure reaches the owner, so it can tell the server's reason
    // from a lost link; the requests refused before a command say nothing.
    EXPECT_EQ(messages, QStringList({"No permission.\n"}));
}

} // namespace attributeagents_test

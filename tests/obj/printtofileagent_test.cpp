// The print-to-file agent against the recording context: the fresh
// temporary file of a revision without limits and its extension, kept to
// letters and digits (one row per depot name); the stable mirror path of a
// revision with limits, printed once; a date limit's "/" and ":"; a path
// that would leave the store refused and reported; the print header's
// revision; warnings, failures and a print that delivers nothing emptying
// the path, the warnings and failures passed on to the owner; the mirror
// folder's digest against Python's hmac.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "agentharness_fixture.h"
#include "coreutil/tempfile.h"
#include "obj/printtofileagent.h"
#include "support/msgcatalog.h"
#include "tests/testserver/testserver.h"

namespace printtofileagent_test
{

using ObjTest::Reply;

namespace
{

// One agent's results. The callbacks of makeAgent write into it by reference, so it has to be
// declared before the agent and still exist whenever the agent reports.
struct Outcome
{
    // A count rather than a flag, so that a second done report would fail the comparison with 1.
    int doneCount = 0;
    bool success = false;
    QString localPath;
    QString printedRevision;
    // A list, because a reported empty path (one empty entry) must differ from no report at all
    // (no entry).
    QStringList filePaths;
    QStringList messages;
};

class PrintToFileAgentTest : public testing::Test
{
protected:
    // A mirror path is the same for each print of a revision, so a file left there by one test
    // would make a later agent skip its command.
    void TearDown() override { TempFile::removeAll(); }

    // The agent's paths are read inside the done callback, so Outcome shows them as an owner sees
    // them at that moment. The filePath signal is connected before the agent is handed out, since
    // run itself may already report.
    Obj::PrintToFileAgent *makeAgent(Outcome &outcome)
    {
        auto *agent = ObjTest::makeRecordedAgent<Obj::PrintToFileAgent>(
            &agency, outcome,
            [](const Obj::PrintToFileAgent &print, Outcome &o)
            {
                o.localPath = print.localPath();
                o.printedRevision = print.printedRevision();
            });
        QObject::connect(agent, &Obj::PrintToFileAgent::filePath,
                         [&outcome](const QString &path) { outcome.filePaths.append(path); });
        return agent;
    }

    // Sets the limit as a separate part of the spec instead of leaving it in the text.
    // "//depot/dir/a%40b.png" with RevisionLimit and "3" is later sent as
    // "//depot/dir/a%40b.png#3".
    static Op::FileSpecArg withRevision(const QString &escaped, Op::OpTypes_h::LimitType type,
                                        const QString &value)
    {
        Op::FileSpecArg spec = Op::FileSpecArg::fromEscaped(escaped);
        spec.setLimit(Op::FileSpecLimit(type, value, Op::OpTypes_h::OperatorNone));
        return spec;
    }

    // The message that precedes a file's content. The revision is passed with its "#":
    // "//depot/dir/a.png" and "#3" become the printed revision "//depot/dir/a.png#3".
    static Reply header(const QString &depotFile, const QString &rev)
    {
        return Reply::message(ObjTest::makeMessage(MsgDm::DepotFileDepotRevActionChangeType,
                                                   {depotFile, rev, "edit", "12", "binary"}));
    }

    // Stands in for the command's output, as the recording context runs nothing. The file is
    // closed when the helper returns, so the content is on disk before a replay looks for it.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Brought to "/" separators, since the tests compare it with the beginning of the agent's path
    // as text.
    QString store() const { return QDir::fromNativeSeparators(TempFile::tempDirectory()); }

    // Declared before the agency, which takes its address: members are built in this order and
    // destroyed in reverse.
    ObjTest::RecordingContext context;
    ObjTest::AgentAgency agency{&context};
};

} // namespace

TEST_F(PrintToFileAgentTest, ARevisionWithoutLimitsGoesToAFreshFileWithASafeExtension)
{
    struct Case
    {
        const char *name;
        QString file;
        // The expected end of the path. A bare ".tmp" means that no usable extension was left.
        QString suffix;
    };
    // The extension is what follows the last dot of the last path part, less any character that is
    // no ASCII letter or digit. "jp g#2" gives "jpg", "\y" gives "y", and two odd letters give
    // nothing. A name whose sole dot comes first counts as having no extension.
    const Case cases[] = {
        {"an image", "//depot/dir/a.png#3", ".tmp.png"},
        {"the last dot", "//depot/a.tar.GZ", ".tmp.GZ"},
        {"a revision after the dot", "//depot/odd/a%40b%23c%25d%2Ae f \u00e9.jp g#2", ".tmp.jpg"},
        {"backslashes and dots", "//depot/x.a\\..\\..\\y", ".tmp.y"},
        {"only odd characters", "//depot/a.\u00e9\u20ac", ".tmp"},
        {"a dot in the directory", "//depot/d.ir/file", ".tmp"},
        {"a leading dot", "//depot/.hidden", ".tmp"},
    };
    QStringList seen;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        Obj::PrintToFileAgent *agent = makeAgent(outcome);
        // A revision inside the text, such as "#3", does not count as a limit here: the path is
        // still a fresh one, and the text goes into the command unchanged.
        agent->setFileSpec(Op::FileSpecArg::fromEscaped(c.file));
        const QString path = agent->localPath();
        EXPECT_TRUE(path.startsWith(store() + "/")) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).path(), store());
        EXPECT_TRUE(path.endsWith(c.suffix)) << path.toStdString();
        // Several rows end in the same suffix, so this shows that the names themselves differ.
        EXPECT_FALSE(seen.contains(path));
        seen.append(path);
        agent->run();
        ASSERT_EQ(context.recorded.size(), 1);
        // Taking the operation out leaves the list empty, so the next row can again expect exactly
        // one.
        const ObjTest::RecordedOperation sent = context.recorded.takeFirst();
        EXPECT_EQ(sent.type, Op::OpTypes_h::OT_Print);
        EXPECT_FALSE(sent.tagged);
        EXPECT_EQ(sent.args, QStringList({"-o", path, c.file}));
        // Written after run and before the replay, when a real command would write it. A file that
        // was there before run does not count, as the "nothing delivered" row further down shows.
        writeFile(path, "content");
        ASSERT_TRUE(context.replay({header("//depot/dir/a.png", "#3")}));
        EXPECT_EQ(outcome.doneCount, 1);
        EXPECT_TRUE(outcome.success);
        EXPECT_EQ(outcome.localPath, path);
        EXPECT_EQ(outcome.filePaths, QStringList({path}));
        // Taken from the replayed header, not from the spec: the row for "//depot/.hidden" reads
        // the same.
        EXPECT_EQ(outcome.printedRevision, "//depot/dir/a.png#3");
        EXPECT_TRUE(outcome.messages.isEmpty());
    }
}

TEST_F(PrintToFileAgentTest, AnExactRevisionMirrorsTheDepotPathAndIsPrintedOnce)
{
    Op::Configuration config;
    config.setPort(QStringLiteral("127.0.0.1:1666"));
    context.setConfiguration(config);
    const Op::FileSpecArg spec =
        withRevision("//depot/dir/a%40b.png", Op::OpTypes_h::RevisionLimit, "3");

    Outcome first;
    Obj::PrintToFileAgent *agent = makeAgent(first);
    agent->setFileSpec(spec);
    const QString path = agent->localPath();
    // The port becomes a folder with ":" turned into "_". The depot path is unescaped, and the
    // revision goes before the extension: "a%40b.png" at 3 becomes "a@b#3.png", so the file keeps
    // its type.
    EXPECT_EQ(path, store() + "/_127.0.0.1_1666/depot/dir/a@b#3.png");
    agent->run();
    ASSERT_EQ(context.recorded.size(), 1);
    EXPECT_EQ(context.recorded.takeFirst().args,
              QStringList({"-o", path, "//depot/dir/a%40b.png#3"}));
    // This file is what lets the second agent do without a command.
    writeFile(path, "printed");
    ASSERT_TRUE(context.replay({header("//depot/dir/a%40b.png", "#3")}));
    EXPECT_TRUE(first.success);
    EXPECT_EQ(first.localPath, path);

    Outcome second;
    Obj::PrintToFileAgent *again = makeAgent(second);
    again->setFileSpec(spec);
    // The file is found at the mirror path, so done is reported before run returns. An owner must
    // therefore connect before calling run.
    again->run();
    EXPECT_EQ(second.doneCount, 1); // inside run
    EXPECT_TRUE(second.success);
    EXPECT_TRUE(context.recorded.isEmpty());
    EXPECT_EQ(second.filePaths, QStringList({path}));
    // No header arrives this time. The revision is built from the spec, with "%40" shown as "@".
    EXPECT_EQ(second.printedRevision, "//depot/dir/a@b.png#3");
}

TEST_F(PrintToFileAgentTest, ADateLimitShowsItsSlashesAndColonsAsDashes)
{
    Outcome outcome;
    Obj::PrintToFileAgent *agent = makeAgent(outcome);
    agent->setFileSpec(
        withRevision("//depot/a*b.png", Op::OpTypes_h::DateLimit, "2024/03/01:10:00:00"));
    const QString name = QFileInfo(agent->localPath()).fileName();
    // The "*" of the depot name becomes a dash too. A "/" left in the date would have split the
    // file name into folders.
    EXPECT_EQ(name, "a-b@2024-03-01-10-00-00.png");
    EXPECT_TRUE(agent->localPath().startsWith(store() + "/"));
    agent->run();
    ASSERT_EQ(context.recorded.size(), 1); // a date is printed every time
    ASSERT_TRUE(context.replay({}));
    // The command wrote no file: the path is emptied.
    EXPECT_EQ(outcome.filePaths, QStringList({QString()}));
    // Success means that the command went through, not that there is a file; an owner has to look
    // at the path as well.
    EXPECT_TRUE(outcome.success);
}

TEST_F(PrintToFileAgentTest, APathThatWouldLeaveTheStoreIsRefusedAndReported)
{
    // The first path goes down one folder and up four, the second down two and up three. A single
    // level too many is enough for a refusal.
    const Op::FileSpecArg specs[] = {
        withRevision("//depot/../../../../etc/x.png", Op::OpTypes_h::RevisionLimit, "1"),
        withRevision("//depot/a/../../../b.png", Op::OpTypes_h::RevisionLimit, "1"),
    };
    for (const Op::FileSpecArg &spec : specs)
    {
        SCOPED_TRACE(spec.escapedPath().toStdString());
        Outcome outcome;
        Obj::PrintToFileAgent *agent = makeAgent(outcome);
        agent->setFileSpec(spec);
        // The refusal shows as soon as the spec is set; run then reports the failure and its
        // message without sending a command.
        EXPECT_TRUE(agent->localPath().isEmpty());
        agent->run();
        EXPECT_EQ(outcome.doneCount, 1);
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(context.recorded.isEmpty());
        ASSERT_EQ(outcome.messages.size(), 1);
        EXPECT_TRUE(outcome.messages[0].contains("refused")) << outcome.messages[0].toStdString();
    }
}

TEST_F(PrintToFileAgentTest, WarningsFailuresAndEmptyInputEmptyThePath)
{
    struct Case
    {
        const char *name;
        QList<Reply> replies;
        bool success;
        QStringList messages; // what reached the owner: why there is no file
    };
    // A warning (severity 2) leaves the run successful, a failure (severity 3) does not. The path
    // is emptied in both cases.
    const Case cases[] = {
        {"a warning",
         {Reply::message(ObjTest::makeMessage(2, "//depot/a.png - no such file(s)."))},
         true,
         {"//depot/a.png - no such file(s)."}},
        {"a failure",
         {Reply::message(ObjTest::makeMessage(3, "Connection dropped."))},
         false,
         {"Connection dropped."}},
        // What lay at the path before the print is not its file.
        {"nothing delivered", {}, true, {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Outcome outcome;
        Obj::PrintToFileAgent *agent = makeAgent(outcome);
        agent->setFileSpec(Op::FileSpecArg::fromEscaped("//depot/a.png#1"));
        // Put there before run, to show that a leftover or partial file is not reported as the
        // result.
        writeFile(agent->localPath(), "partial");
        agent->run();
        ASSERT_TRUE(context.replay(c.replies));
        EXPECT_EQ(outcome.success, c.success);
        EXPECT_EQ(outcome.filePaths, QStringList({QString()}));
        EXPECT_TRUE(outcome.localPath.isEmpty());
        EXPECT_EQ(outcome.messages, c.messages);
        // The operation was not taken out above. The last check of this test relies on an empty
        // list.
        context.recorded.clear();
    }
    Outcome empty;
    // Without a file spec, run ends at once with a failure and sends nothing.
    makeAgent(empty)->run();
    EXPECT_EQ(empty.doneCount, 1);
    EXPECT_FALSE(empty.success);
    EXPECT_TRUE(context.recorded.isEmpty());
}

TEST_F(PrintToFileAgentTest, TheMirrorFolderDigestIsHmacMd5FoldedToSixtyFourBits)
{
    // The last port has a letter outside ASCII: one byte in Latin-1 but two in UTF-8, so the
    // digest depends on the encoding.
    for (const QString &port : {QStringLiteral("rsh:zvd -r /srv/root -i"), QStringLiteral("1666"),
                                QStringLiteral("caf\u00e9:1")})
    {
        SCOPED_TRACE(port.toStdString());
        QProcess python;
        // The 32 hex digits are cut into two numbers of 64 bits, which are added with the overflow
        // dropped: ffffffffffffffff and 2 give 1. The sum is printed without leading zeros, so a
        // folder name can have fewer than 16 digits.
        python.start(QString::fromStdString(testserver::Python()),
                     {"-c",
                      "import hmac,hashlib,sys;"
                      "h=hmac.new(b'Mirror',sys.argv[1].encode('latin-1'),hashlib.md5).hexdigest();"
                      "print(format((int(h[:16],16)+int(h[16:],16))%2**64,'x'))",
                      port});
        ASSERT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(Obj::PrintToFileAgent::mirrorFolderDigest(port),
                  QString::fromLatin1(python.readAllStandardOutput().trimmed()));
    }
}

} // namespace printtofileagent_test

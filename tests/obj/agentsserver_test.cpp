// The agents end to end: a real context runs their commands against the
// loopback test server, whose dump shows what it stored. The counter read,
// absent, written and holding a text that is no number; fstat of one change
// with and without the skip of files that have "thumb"; attrib of PNG-like
// bytes with "-e" compared with xxd's upper-case hex, and its deletion;
// sizes past 4 GiB; print -o into the temporary file store. Each file
// command runs for depot names holding "@", "#", "%", "*", blanks and
// non-ASCII text, which travel in their escaped form.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QProcess>

#include <cstdlib>
#include <filesystem>

#include "agentharness_fixture.h"
#include "coreutil/tempfile.h"
#include "obj/attribfilesagent.h"
#include "obj/attributeagent.h"
#include "obj/counteragent.h"
#include "obj/filesizesagent.h"
#include "obj/printtofileagent.h"
#include "op/context.h"
#include "op/errorprompter.h"
#include "support/registrystore.h"
#include "tests/testserver/testserver.h"

namespace agentsserver_test
{

namespace
{

// Escaped depot paths (the server's form) of the awkward names.
const QStringList oddNames = {
    QStringLiteral("//depot/odd/at%40sign.png"),
    QStringLiteral("//depot/odd/hash%23mark.png"),
    QStringLiteral("//depot/odd/per%25cent.png"),
    QStringLiteral("//depot/odd/star%2Ax.png"),
    QStringLiteral("//depot/odd/with blanks here.png"),
    QStringLiteral("//depot/odd/gr\u00fc\u00dfe-\u65e5\u672c.png"),
};

// Runs the agents through a real context against a loopback test server started afresh for each
// test. SetUp prepares a scratch directory, a neutral environment and a depot scenario, then
// creates server, context and agency in that order; TearDown takes them down so that nothing loses
// what it depends on. The tests start an agent, process events until its done arrives, and compare
// what it reports with the scenario, the server's dump or its log. File contents come from a
// formula of the file's index, used both to fill the depot and to check what comes back, so
// mixed-up files show.
QByteArray contentOf(int i)
{
    QByteArray bytes = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    // Adds 300 bytes that depend on i: for i = 0 they start 0, 31, 62, for i = 1 they start 1, 32,
    // 63, wrapping at 256. With the 16 fixed bytes the length is 316 for any i, which the size
    // test relies on.
    for (int k = 0; k < 300; ++k)
        bytes.append(char((k * 31 + i) & 0xff));
    return bytes;
}

// Gets the expected hex from an independent tool instead of the code under test. Plain xxd output
// is broken into lines of 30 bytes, so 316 bytes arrive as 11 lines that must be joined before
// comparing.
QString xxdUpper(const QByteArray &bytes)
{
    QProcess xxd;
    xxd.start(QStringLiteral("xxd"), {QStringLiteral("-p"), QStringLiteral("-u")});
    xxd.write(bytes);
    // xxd reads until the end of its input; with the channel left open it would not finish and the
    // wait below would time out.
    xxd.closeWriteChannel();
    // Returns a text that can never equal a hex string, so the comparison fails and shows the
    // reason.
    if (!xxd.waitForFinished(30000)) return QStringLiteral("<xxd did not finish>");
    return QString::fromLatin1(xxd.readAllStandardOutput()).remove(QLatin1Char('\n'));
}

class AgentsServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so after the call the string holds the real
        // directory name.
        std::string pattern = (std::filesystem::temp_directory_path() / "agents-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        scratch = QString::fromStdString(pattern);
        QDir().mkpath(scratch + "/home");
        QDir().mkpath(scratch + "/work");
        // The environment is changed before the server and the context exist, so that settings of
        // the machine running the test do not reach them.
        setVariable(RegistryStore::testPathVariable, scratch + "/registry");
        setVariable("HOME", scratch + "/home");
        setVariable("PWD", scratch + "/work");
        setVariable("ZVTRUST", scratch + "/home/trust");
        setVariable("ZVTICKETS", scratch + "/home/tickets");
        // A null QString makes setVariable() remove the variable, which is not the same as setting
        // it to an empty value.
        for (const char *name : {"ZVENVIRO", "ZVCONFIG", "ZVPORT", "ZVCLIENT", "ZVUSER", "ZVHOST",
                                 "ZVCHARSET", "ZVPASSWD", "ZVLANGUAGE"})
            setVariable(name, QString());

        QJsonObject depot;
        // Revision 2 belongs to change 6, so the listing of that change must name a.png#2.
        depot.insert(
            "//depot/a.png",
            QJsonObject{{"revs", QJsonArray{QJsonObject{{"hex", "89504e47"}, {"change", 5}},
                                            QJsonObject{{"hex", "89504e4701"}, {"change", 6}}}}});
        // Deleted in change 6, so it belongs to that change and yet must be missing from the
        // listing of its files.
        depot.insert("//depot/gone.png",
                     QJsonObject{{"revs", QJsonArray{QJsonObject{{"hex", "00"}, {"change", 5}},
                                                     QJsonObject{{"hex", "00"},
                                                                 {"change", 6},
                                                                 {"action", "delete"}}}}});
        // The content is a single byte; the size is claimed through the field, so no huge file is
        // needed. Change 7 keeps it out of the listing of change 6.
        depot.insert("//depot/big.iso",
                     QJsonObject{{"text", "x"},
                                 {"change", 7},
                                 {"fields", QJsonObject{{"fileSize", "5000000000"}}}});
        for (int i = 0; i < oddNames.size(); ++i)
        {
            QJsonObject entry{{"hex", QString::fromLatin1(contentOf(i).toHex())},
                              {"change", 6},
                              {"type", "binary"}};
            // Names at index 1, 3 and 5 start with a thumbnail. The test that skips such files
            // relies on this parity.
            if (i % 2 == 1)
                entry.insert("attrs", QJsonObject{{"thumb", QJsonObject{{"hex", "0102"}}}});
            depot.insert(oddNames[i], entry);
        }
        dumpPath = scratch + "/dump.json";
        const QJsonObject scenario{
            {"protocol", QJsonArray{QJsonArray{"server2", "49"}}},
            {"depot", depot},
            {"print", QJsonObject{{"header", "message"}}},
            {"counters", QJsonObject{{"zvtd-ws", "5"}, {"odd", "12abc"}}},
            {"dump", dumpPath},
            // The first print of a.png#1 loses its connection.
            {"failures", QJsonArray{QJsonObject{
                             {"command", "print"}, {"match", "//depot/a.png#1"}, {"do", "drop"}}}},
        };
        server = std::make_unique<testserver::TestServer>();
        std::string error;
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs; this
        // is why it checks the context and the server for null.
        ASSERT_TRUE(server->SetScenario(QJsonDocument(scenario).toJson().toStdString(), &error))
            << error;
        ASSERT_TRUE(server->Start(&error)) << error;

        Op::Configuration config;
        config.setPort(QString::fromStdString(server->Address()));
        config.setUser(QStringLiteral("bob"));
        config.setClient(QStringLiteral("ws"));
        context = std::make_unique<Op::Context>();
        context->setConfiguration(config);
        agency = std::make_unique<ObjTest::AgentAgency>(context.get());
    }

    void TearDown() override
    {
        // Lets commands still running finish before the objects they report to are destroyed.
        if (context) context->waitUntilIdle(10000);
        // The agency holds a raw pointer to the context and so has to go first.
        agency.reset();
        context.reset();
        // A printed file left in the store could be found again by a later test in the same
        // program, whose print would then send no command.
        TempFile::removeAll();
        if (server) server->Stop();
        // Undone in reverse, so that for a variable set more than once the value saved first, the
        // original one, is restored last.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second.has_value())
                qputenv(it->first.constData(), it->second->toUtf8());
            else
                qunsetenv(it->first.constData());
        }
        // With an error code the removal does not throw, and a leftover directory does not fail
        // the test.
        std::error_code ignored;
        std::filesystem::remove_all(scratch.toStdString(), ignored);
    }

    // Saves the present value for TearDown before changing it. A null value removes the variable,
    // while an empty one that is not null sets it to empty.
    void setVariable(const char *name, const QString &value)
    {
        // nullopt records that the variable was not set at all, so that it is removed again and
        // not restored as empty.
        saved.append({name, qEnvironmentVariableIsSet(name)
                                ? std::optional<QString>(qEnvironmentVariable(name))
                                : std::nullopt});
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }

    // Reads the dump anew on each call, so a test can look at it after each of several steps. A
    // file that is missing or cannot be parsed gives an empty object.
    QJsonObject stored() const
    {
        QFile file(dumpPath);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Gives an empty text when there is no server, so it can be used in any failure message.
    std::string log() const { return server ? server->Log() : std::string(); }

    // Runs a single-shot agent's start and waits for its done.
    bool runSingleShot(Obj::AgentSingleShot *agent, const std::function<void()> &start,
                       bool *success)
    {
        bool done = false;
        QObject::connect(agent, &Obj::AgentSingleShot::done,
                         [&done, success](bool ok, const Obj::Agent &)
                         {
                             done = true;
                             *success = ok;
                         });
        // Called only after the connection is made, since an agent may report done from within its
        // start. The return value tells only that done arrived; whether the agent succeeded is in
        // success.
        start();
        return ObjTest::waitFor([&done] { return done; }, 20000);
    }

    QString scratch;
    QString dumpPath;
    QList<QPair<QByteArray, std::optional<QString>>> saved;
    // Declared in order of dependence: members are destroyed in reverse, so the agency goes before
    // the context and the context before the server, as in TearDown.
    std::unique_ptr<testserver::TestServer> server;
    std::unique_ptr<Op::Context> context;
    std::unique_ptr<ObjTest::AgentAgency> agency;
};

} // namespace

TEST_F(AgentsServerTest, TheCounterReadAbsentWrittenAndNotANumber)
{
    struct Case
    {
        const char *name;
        QString counter;
        quint64 value;
        QString text;
    };
    // An absent counter reads as "0" and still succeeds. "12abc" gives the number 0, not 12, while
    // its text is kept unchanged.
    const Case reads[] = {
        {"set", "zvtd-ws", 5, "5"},
        {"absent", "never-set", 0, "0"},
        {"not a number", "odd", 0, "12abc"},
    };
    for (const Case &c : reads)
    {
        SCOPED_TRACE(c.name);
        auto *agent = new Obj::CounterAgent(agency.get());
        bool ok = false;
        ASSERT_TRUE(runSingleShot(
            agent, [&] { agent->readCounter(c.counter); }, &ok))
            << log();
        EXPECT_TRUE(ok) << log();
        EXPECT_EQ(agent->counterValue(), c.value);
        EXPECT_EQ(agent->counterValueString(), c.text);
    }
    auto *writer = new Obj::CounterAgent(agency.get());
    bool ok = false;
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so a signed conversion on the
    // way would show.
    ASSERT_TRUE(runSingleShot(
        writer, [&] { writer->writeCounter("zvtd-ws", 4000000000u); }, &ok));
    EXPECT_TRUE(ok) << log();
    EXPECT_EQ(stored().value("counters").toObject().value("zvtd-ws").toString(), "4000000000");
    // A new agent asks the server again, so the value cannot come from the writer's own state.
    auto *reader = new Obj::CounterAgent(agency.get());
    ASSERT_TRUE(runSingleShot(
        reader, [&] { reader->readCounter("zvtd-ws"); }, &ok));
    EXPECT_EQ(reader->counterValue(), 4000000000u);
}

TEST_F(AgentsServerTest, FilesOfAChangeThenThumbsStoredAndDeleted)
{
    Obj::AttribFilesAgent files(agency.get(), QStringLiteral("thumb"), false);
    files.setChange(6);
    QList<bool> done;
    QObject::connect(&files, &Obj::AttribFilesAgent::done, [&done](bool ok) { done.append(ok); });
    // Runs the one listing agent again with the skip switched on or off. The list of results is
    // cleared first and must then hold exactly one true, so a failed or repeated done is noticed.
    const auto listed = [&](bool skip)
    {
        files.setSkipExisting(skip);
        done.clear();
        files.run();
        EXPECT_TRUE(ObjTest::waitFor([&] { return !done.isEmpty(); }, 20000)) << log();
        EXPECT_EQ(done, QList<bool>({true})) << log();
        return files.files();
    };
    // This entry comes first because "//depot/a.png" sorts before "//depot/odd/".
    QStringList all = {"//depot/a.png#2"};
    QStringList lacking = {"//depot/a.png#2"};
    // The listing is compared in order and is expected sorted by path, which oddNames is not: its
    // "star" comes before "with" but also before "gr".
    QStringList sorted = oddNames;
    sorted.sort();
    for (const QString &name : sorted)
    {
        all << name + "#1";
        // Parity is taken from the position in oddNames, not in the sorted list, because SetUp
        // gave out the thumbnails by that position.
        if (oddNames.indexOf(name) % 2 == 0) lacking << name + "#1";
    }
    EXPECT_EQ(listed(false), all);
    EXPECT_EQ(listed(true), lacking);

    // Store a thumbnail on every file, replacing those already there.
    Obj::AttributeAgent attributes(agency.get());
    // Counts the done signals of one agent that serves many files; both the storing and the
    // deleting round wait until the count reaches the number of files, 7.
    int stores = 0;
    bool allOk = true;
    QObject::connect(&attributes, &Obj::AttributeAgent::done,
                     [&](bool ok, const QString &name, const QString &)
                     {
                         ++stores;
                         allOk = allOk && ok && name == "thumb";
                     });
    QHash<QString, QByteArray> thumbs;
    // Seeds run from 40 to 46, so each file gets its own bytes, which also differ from the depot
    // contents made with seeds 0 to 5. The map is complete before pointers into it are handed out
    // below, since a later insertion could move the values.
    for (const QString &entry : all)
        thumbs.insert(entry, contentOf(int(thumbs.size()) + 40));
    // All requests are made without waiting in between, so the agent has to cope with several
    // outstanding ones.
    for (const QString &entry : all)
        attributes.setBinaryAttribute(Op::FileSpecArg::fromEscaped(entry), "thumb", &thumbs[entry]);
    ASSERT_TRUE(ObjTest::waitFor([&] { return stores == all.size(); }, 20000)) << log();
    EXPECT_TRUE(allOk) << log();
    const QJsonObject attrs = stored().value("attributes").toObject();
    for (const QString &entry : all)
    {
        SCOPED_TRACE(entry.toStdString());
        // The dump keys attributes by path and revision, the same form as the entries of the
        // listing.
        EXPECT_EQ(attrs.value(entry).toObject().value("thumb").toString(), xxdUpper(thumbs[entry]));
    }
    // Each file now has a thumbnail, so skipping those leaves nothing.
    EXPECT_EQ(listed(true), QStringList());

    // Delete them again: the files lack a thumbnail once more.
    stores = 0;
    // A null pointer in place of the bytes asks for the attribute to be deleted.
    for (const QString &entry : all)
        attributes.setBinaryAttribute(Op::FileSpecArg::fromEscaped(entry), "thumb", nullptr);
    ASSERT_TRUE(ObjTest::waitFor([&] { return stores == all.size(); }, 20000)) << log();
    EXPECT_TRUE(allOk) << log();
    const QJsonObject after = stored().value("attributes").toObject();
    for (const QString &entry : all)
        EXPECT_FALSE(after.value(entry).toObject().contains("thumb")) << entry.toStdString();
    EXPECT_EQ(listed(true), all);
}

TEST_F(AgentsServerTest, SizesPerFileInSixtyFourBits)
{
    auto *agent = new Obj::FileSizesAgent(agency.get());
    agent->setSummaryMode(0);
    QStringList expected;
    for (const QString &name : oddNames)
    {
        agent->addFile(Op::FileSpecArg::fromEscaped(name + "#1"));
        // The content of index 0 can stand for all names because contentOf() gives the same
        // length, 316, for any index.
        expected << name + "#1=" + QString::number(contentOf(0).size());
    }
    agent->addFile(Op::FileSpecArg::fromEscaped("//depot/big.iso#1"));
    // Cut to 32 bits, 5000000000 would come out as 705032704. The entry is last because rows are
    // compared in the order the files were added.
    expected << "//depot/big.iso#1=5000000000";
    QStringList rows;
    QObject::connect(agent, &Obj::FileSizesAgent::fileSize,
                     [&rows](const QString &path, quint64 size)
                     { rows << path + "=" + QString::number(size); });
    bool ok = false;
    ASSERT_TRUE(runSingleShot(
        agent, [&] { agent->run(-1); }, &ok))
        << log();
    EXPECT_TRUE(ok) << log();
    EXPECT_EQ(rows, expected);
}

TEST_F(AgentsServerTest, PrintsIntoTheTemporaryFileStore)
{
    // Brought to forward slashes so that the prefix checks below compare like with like.
    const QString store = QDir::fromNativeSeparators(TempFile::tempDirectory());
    // With an empty store the prefix would be just "/", which any absolute path satisfies.
    ASSERT_FALSE(store.isEmpty());
    for (int i = 0; i < oddNames.size(); ++i)
    {
        SCOPED_TRACE(oddNames[i].toStdString());
        auto *agent = new Obj::PrintToFileAgent(agency.get());
        // Here the revision is part of the escaped text; the mirror path test further down passes
        // it as a separate limit.
        agent->setFileSpec(Op::FileSpecArg::fromEscaped(oddNames[i] + "#1"));
        bool ok = false;
        ASSERT_TRUE(runSingleShot(
            agent, [&] { agent->run(); }, &ok))
            << log();
        EXPECT_TRUE(ok) << log();
        const QString path = agent->localPath();
        ASSERT_FALSE(path.isEmpty()) << log();
        EXPECT_TRUE(path.startsWith(store + "/"));
        EXPECT_TRUE(path.endsWith(".png"));
        // The revision is reported in the escaped form, not with the literal "@" or "#" of the
        // file name.
        EXPECT_EQ(agent->printedRevision(), oddNames[i] + "#1");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), contentOf(i));
    }
}

// Answers a connection failure with a retry, as an unattended host does;
// declines everything else.
class RetryingPrompter : public Op::ErrorPrompter
{
public:
    Result promptPassword(const Op::Configuration &, const Op::Message &, const QString &,
                          bool) override
    {
        return Cancel;
    }
    Result promptOldAndNewPassword(const Op::Configuration &, const Op::Message &) override
    {
        return Cancel;
    }
    Result promptMFAuth(const Op::Configuration &, const Op::Message &) override { return Cancel; }
    QString password() override { return QString(); }
    QString oldPassword() override { return QString(); }
    Result promptFingerprint(const Op::Configuration &, const Op::Message &) override
    {
        return Cancel;
    }
    Result promptConnection(const Op::Configuration &, const Op::Message &) override
    {
        // The only prompt not cancelled: Proceed lets the context connect again after the dropped
        // connection.
        return Proceed;
    }
};

TEST_F(AgentsServerTest, APrintRetriedAfterADroppedConnectionHandsOverItsFile)
{
    RetryingPrompter prompter;
    context->setErrorPrompter(&prompter);
    // Taken out again before the prompter goes, also when an assertion ends
    // the test early.
    struct Uninstall
    {
        Op::Context *context;
        ~Uninstall()
        {
            // A command still running could call the prompter, so the context must be idle before
            // the pointer is taken away.
            context->waitUntilIdle(10000);
            context->setErrorPrompter(nullptr);
        }
    } uninstall{context.get()};
    auto *agent = new Obj::PrintToFileAgent(agency.get());
    // This exact revision is the one the scenario's failure entry matches.
    agent->setFileSpec(Op::FileSpecArg::fromEscaped("//depot/a.png#1"));
    bool ok = false;
    ASSERT_TRUE(runSingleShot(
        agent, [&] { agent->run(); }, &ok))
        << log();
    EXPECT_TRUE(ok) << log();
    const QString path = agent->localPath();
    ASSERT_FALSE(path.isEmpty()) << log();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Exactly the four bytes of revision 1: remains of the broken first attempt or doubled output
    // would show here.
    EXPECT_EQ(file.readAll(), QByteArray::fromHex("89504e47"));
    // Proves that the connection really was dropped; without it the test would also pass if the
    // first print had simply succeeded.
    EXPECT_NE(log().find("failure drop print"), std::string::npos) << log();
}

TEST_F(AgentsServerTest, AnExactRevisionIsPrintedOnceIntoItsMirrorPath)
{
    const QString store = QDir::fromNativeSeparators(TempFile::tempDirectory());
    for (int i = 0; i < oddNames.size(); ++i)
    {
        SCOPED_TRACE(oddNames[i].toStdString());
        Op::FileSpecArg spec = Op::FileSpecArg::fromEscaped(oddNames[i]);
        // The revision is given as a limit, not within the path. The resulting local name carries
        // it before the extension, as the "#1.png" check below expects.
        spec.setLimit(
            Op::FileSpecLimit(Op::OpTypes_h::RevisionLimit, "1", Op::OpTypes_h::OperatorNone));
        QString firstPath;
        // The first pass fetches the file and the second must arrive at the same path with the
        // same content.
        for (int pass = 0; pass < 2; ++pass)
        {
            auto *agent = new Obj::PrintToFileAgent(agency.get());
            agent->setFileSpec(spec);
            bool ok = false;
            ASSERT_TRUE(runSingleShot(
                agent, [&] { agent->run(); }, &ok))
                << log();
            EXPECT_TRUE(ok) << log();
            const QString path = agent->localPath();
            ASSERT_TRUE(path.startsWith(store + "/")) << path.toStdString();
            EXPECT_TRUE(path.endsWith("#1.png")) << path.toStdString();
            if (pass == 0) firstPath = path;
            EXPECT_EQ(path, firstPath);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), contentOf(i));
        }
    }
    // The second pass of each name found its file and sent nothing.
    EXPECT_EQ(QString::fromStdString(log()).count("command print"), oddNames.size()) << log();
}

} // namespace agentsserver_test

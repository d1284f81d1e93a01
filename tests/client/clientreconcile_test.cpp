// client-ReconcileEdit, client-ReconcileAdd and client-ReconcileFlush
// driven by hand-set server messages: the test server sends them as one
// command's steps and logs what the client answered.  The local files are
// made in a scratch folder; md5sum gives the digests the server would know.

#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "tests/client/clientfile_fixture.h"

namespace clientreconcile_test
{

using ClientFileTest::MakeDir;
using ClientFileTest::MakeLink;
using ClientFileTest::Md5sum;
using ClientFileTest::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{

// Plays scripted reconcile messages to a client working on real files in a scratch folder, and
// checks the answers the server logged. Edit and Add build the text of one step each, Run sends a
// list of steps as a single command and picks out the answers by function name, and Listed gathers
// the numbered values of an answer. Steps of one command share the client's list of known files:
// Edit steps add to it, a later Add leaves those files out, and a flush empties it. The order of
// steps therefore decides the result.
void SetTime(const std::string &path, long seconds)
{
    struct utimbuf times = {seconds, seconds};
    ::utime(path.c_str(), &times);
}

// The indexed values name0, name1, ... of one answer.
std::vector<std::string> Listed(const LoggedMessage &m, const std::string &name)
{
    // Counting stops at the first number that is absent, so a gap would hide whatever follows it.
    // If name0 is missing the result is empty, which is how the tests recognise an answer that
    // lists no files.
    std::vector<std::string> out;
    for (int i = 0;; ++i)
    {
        std::string v = ValueOf(m, name + std::to_string(i));
        if (v == "<absent>") return out;
        out.push_back(v);
    }
}

class ReconcileTest : public ClientRootTest
{
public:
    void SetUp() override
    {
        ClientRootTest::SetUp();
        // Keeps ignore rules from the surroundings out of the results. The test that wants an
        // ignore file names one itself.
        SetVariable("ZVIGNORE", nullptr);
    }

    // Runs one command of these steps and gives the client's answers to
    // the named functions, in order.
    std::vector<LoggedMessage> Run(const std::vector<std::string> &steps,
                                   const std::vector<std::string> &answers)
    {
        RunSteps("reconcile", steps);
        return Answers(answers);
    }

    // Builds a step without sending it. "confirm" names the function the client answers to, so it
    // must match the "dm-Edit" that callers hand to Run as a filter. The list is taken by value
    // because the fixed pairs are put in front of the caller's.
    std::string Edit(const std::string &path, MessagePairs more = {})
    {
        more.insert(more.begin(), {{"path", path}, {"confirm", "dm-Edit"}});
        return ServerMessage("client-ReconcileEdit", more);
    }

    // Walks from the root in every case; a test that needs another starting folder writes its
    // message out with ServerMessage. Flags such as "traverse" are passed with an empty value,
    // their presence being what counts.
    std::string Add(MessagePairs more = {})
    {
        more.insert(more.begin(), {{"dir", root}, {"confirm", "dm-Add"}});
        return ServerMessage("client-ReconcileAdd", more);
    }
};

TEST_F(ReconcileTest, EditAnswersMissingSameOrExists)
{
    const std::string text = "one\ntwo\n";
    WriteBytes(root + "/a.txt", text);
    // A fixed modification time lets the table below compare the answer's "time" with a constant.
    SetTime(root + "/a.txt", 1600000000);
    WriteBytes(scratch / "target.txt", text);
    // The link's target has the same text as a.txt, so its digest matches as well. An "exists"
    // answer for link.txt can then come only from its being a link.
    MakeLink(scratch / "target.txt", root + "/link.txt");
    const std::string md5 = Md5sum(text);
    // Not the digest of a.txt. Where the answer is "same" in spite of it, the content cannot have
    // been compared.
    const std::string wrong = "00000000000000000000000000000000";

    struct Case
    {
        const char *name;
        std::string path;
        MessagePairs vars;
        const char *type;
        const char *status;
        const char *time; // "<absent>" when the answer carries none
    };
    // The rows show which check decides. An equal time settles the matter before the digest, while
    // 1600000001 against 1600000000 leaves it to the digest, which matches. A size of 3 against
    // the file's 8 bytes gives "exists" even with the right digest. The path is the same a.txt in
    // most rows, so only the variables account for the difference.
    const Case cases[] = {
        {"absent file", root + "/gone.txt", {{"digest", md5}}, "text", "missing", "<absent>"},
        {"a directory is no file", root, {{"digest", md5}}, "text", "missing", "<absent>"},
        {"no digest", root + "/a.txt", {}, "text", "exists", "<absent>"},
        {"same content", root + "/a.txt", {{"digest", md5}}, "text", "same", "1600000000"},
        {"changed content", root + "/a.txt", {{"digest", wrong}}, "text", "exists", "<absent>"},
        {"same time, content not read",
         root + "/a.txt",
         {{"digest", wrong}, {"time", "1600000000"}},
         "text",
         "same",
         "1600000000"},
        {"other time, content read",
         root + "/a.txt",
         {{"digest", md5}, {"time", "1600000001"}},
         "text",
         "same",
         "1600000000"},
        {"size differs",
         root + "/a.txt",
         {{"digest", md5}, {"fileSize", "3"}},
         "text",
         "exists",
         "<absent>"},
        {"digest of a named kind",
         root + "/a.txt",
         {{"digest", md5}, {"digestType", "md5"}, {"type", "binary"}},
         "binary",
         "same",
         "<absent>"},
        {"link in place of a text file",
         root + "/link.txt",
         {{"digest", md5}},
         "text",
         "exists",
         "<absent>"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<LoggedMessage> answers = Run({Edit(c.path, c.vars)}, {"dm-Edit"});
        ASSERT_EQ(answers.size(), 1u) << Messages();
        EXPECT_EQ(ValueOf(answers[0], "type"), c.type);
        EXPECT_EQ(ValueOf(answers[0], "status"), c.status);
        // The client's "time" comes first; a "time" the server sent is
        // echoed after it.
        bool serverTime = false;
        for (const auto &var : c.vars)
            serverTime = serverTime || var.first == "time";
        // That the client sent no time can be checked only if the server sent none either, since
        // the echoed value would be found in its place.
        if (!serverTime || std::string(c.time) != "<absent>")
        {
            EXPECT_EQ(ValueOf(answers[0], "time"), c.time);
        }
    }
}

TEST_F(ReconcileTest, EditOutsideTheRootIsRefused)
{
    // The file exists and its digest is right, so its location is the only ground for refusal. The
    // refusal shows up as a message to the user, and no dm-Edit goes back.
    WriteBytes(scratch / "outside.txt", "x\n");
    std::vector<LoggedMessage> answers =
        Run({Edit(scratch / "outside.txt", {{"digest", Md5sum("x\n")}})}, {"dm-Edit"});
    EXPECT_TRUE(answers.empty());
    EXPECT_THAT(Messages(), HasSubstr("is not inside permitted filesystem path"));
}

TEST_F(ReconcileTest, AddReportsOnlyFilesTheServerDoesNotKnow)
{
    WriteBytes(root + "/known.txt", "k\n");
    WriteBytes(root + "/new.txt", "n\n");
    MakeDir(root + "/sub");
    WriteBytes(root + "/sub/deep.txt", "d\n");
    WriteBytes(root + "/sub/known2.txt", "k2\n");
    std::string map = root + "/...";
    // Both Edit steps come before Add in the same command, as Add can leave out only what is
    // already known by then. The "..." in the map matches across directory levels, so sub/deep.txt
    // passes too.
    std::vector<LoggedMessage> answers =
        Run({Edit(root + "/known.txt", {{"digest", Md5sum("k\n")}}),
             Edit(root + "/sub/known2.txt", {{"digest", Md5sum("k2\n")}}),
             Add({{"traverse", ""}, {"mapTable0", map}})},
            {"dm-Add"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_THAT(Listed(answers[0], "file"), ElementsAre(root + "/new.txt", root + "/sub/deep.txt"));
    // No file was missing: no sizes.
    EXPECT_EQ(ValueOf(answers[0], "fileSize0"), "<absent>");
}

TEST_F(ReconcileTest, AMissingFileMakesAddSendSizesUnlessDigestsAreAsked)
{
    WriteBytes(root + "/new.txt", "four");
    WriteBytes(root + "/other.bin", "sixsix");
    SetTime(root + "/new.txt", 1500000000);
    std::string map = root + "/...";
    // gone.txt is never created, so its Edit step finds a file missing, and that is what makes Add
    // send sizes. They are byte counts: 4 for "four" and 6 for "sixsix".
    std::vector<LoggedMessage> sizes = Run({Edit(root + "/gone.txt", {{"digest", Md5sum("x")}}),
                                            Add({{"mapTable0", map}, {"sendTime", ""}})},
                                           {"dm-Add"});
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_THAT(Listed(sizes[0], "file"), ElementsAre(root + "/new.txt", root + "/other.bin"));
    EXPECT_THAT(Listed(sizes[0], "fileSize"), ElementsAre("4", "6"));
    EXPECT_EQ(ValueOf(sizes[0], "time0"), "1500000000");

    // The same missing file again, but a request for digests takes the place of the sizes.
    std::vector<LoggedMessage> digests = Run({Edit(root + "/gone.txt", {{"digest", Md5sum("x")}}),
                                              Add({{"mapTable0", map}, {"sendDigest", ""}})},
                                             {"dm-Add"});
    ASSERT_EQ(digests.size(), 1u);
    EXPECT_THAT(Listed(digests[0], "digest"), ElementsAre(Md5sum("four"), Md5sum("sixsix")));
    EXPECT_EQ(ValueOf(digests[0], "fileSize0"), "<absent>");
}

TEST_F(ReconcileTest, MapTableAndIgnoreFilesFilterNewFiles)
{
    for (const char *name : {"keep.c", "drop.o", "notes.txt", "skip.log"})
        WriteBytes(root + "/" + name, "x\n");
    MakeDir(root + "/gen");
    WriteBytes(root + "/gen/out.c", "x\n");
    // The ignore file is itself an unknown file under the root, so it appears in the expected
    // lists wherever the map lets it through.
    WriteBytes(root + "/.zvignore", "*.log\n");
    SetVariable("ZVIGNORE", ".zvignore");

    struct Case
    {
        const char *name;
        MessagePairs vars;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"include all but the ignored",
         {{"mapTable0", root + "/..."}, {"traverse", ""}},
         {root + "/.zvignore", root + "/drop.o", root + "/gen/out.c", root + "/keep.c",
          root + "/notes.txt"}},
        {"\"-\" excludes the rest of the entry",
         {{"mapTable0", root + "/..."},
          {"mapTable1", "-" + root + "/....o"},
          {"mapTable2", "-" + root + "/gen/..."},
          {"traverse", ""}},
         {root + "/.zvignore", root + "/keep.c", root + "/notes.txt"}},
        {"\"&\" includes the rest of the entry",
         {{"mapTable0", "&" + root + "/*.c"}, {"traverse", ""}},
         {root + "/keep.c"}},
        {"backslashes are separators", {{"mapTable0", root + "\\*.txt"}}, {root + "/notes.txt"}},
        {"skipIgnore reports ignored files",
         {{"mapTable0", root + "/*.log"}, {"skipIgnore", ""}},
         {root + "/skip.log"}},
        {"without traverse subdirectories are left",
         {{"mapTable0", root + "/....c"}},
         {root + "/keep.c"}},
        {"an empty map passes nothing", {{"traverse", ""}}, {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<LoggedMessage> answers = Run({Add(c.vars)}, {"dm-Add"});
        ASSERT_EQ(answers.size(), 1u) << Messages();
        // Whole vectors are compared, so the order of the files counts as well as their names.
        EXPECT_EQ(Listed(answers[0], "file"), c.files);
    }
}

TEST_F(ReconcileTest, ManyNewFilesGoInBatchesOfAThousand)
{
    // Starting at 10000 gives all names five digits, so sorting by name keeps numeric order. File
    // i is then entry i % 1000 of batch i / 1000: f11000 opens the second batch and f12499 is
    // entry 499 of the third.
    for (int i = 0; i < 2500; ++i)
        WriteBytes(root + "/f" + std::to_string(10000 + i), "");
    std::vector<LoggedMessage> answers = Run({Add({{"mapTable0", root + "/..."}})}, {"dm-Add"});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(Listed(answers[0], "file").size(), 1000u);
    EXPECT_EQ(Listed(answers[1], "file").size(), 1000u);
    EXPECT_EQ(Listed(answers[2], "file").size(), 500u);
    EXPECT_EQ(ValueOf(answers[0], "file0"), root + "/f10000");
    EXPECT_EQ(ValueOf(answers[1], "file0"), root + "/f11000");
    EXPECT_EQ(ValueOf(answers[2], "file499"), root + "/f12499");
}

TEST_F(ReconcileTest, WithAHandleTheBatchCountStartsAtOne)
{
    WriteBytes(root + "/a-known", "k");
    for (int i = 0; i < 2500; ++i)
        WriteBytes(root + "/f" + std::to_string(10000 + i), "");
    // The Edit step is the difference from the test before. The count starts at one, so the first
    // batch is full after 999 files; 1000 more leave 501 of the 2500 for the last. The known file
    // is not listed itself.
    std::vector<LoggedMessage> answers = Run(
        {Edit(root + "/a-known", {{"digest", Md5sum("k")}}), Add({{"mapTable0", root + "/..."}})},
        {"dm-Add"});
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(Listed(answers[0], "file").size(), 999u);
    EXPECT_EQ(Listed(answers[1], "file").size(), 1000u);
    EXPECT_EQ(Listed(answers[2], "file").size(), 501u);
    EXPECT_EQ(ValueOf(answers[0], "file0"), root + "/f10000");
}

TEST_F(ReconcileTest, NothingNewStillGetsTheLastAnswer)
{
    // One answer with no files in it is expected, not silence, so the receiver can tell that the
    // walk has ended.
    std::vector<LoggedMessage> answers = Run({Add({{"mapTable0", root + "/..."}})}, {"dm-Add"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(Listed(answers[0], "file").empty());
}

TEST_F(ReconcileTest, FlushForgetsTheKnownFiles)
{
    WriteBytes(root + "/known.txt", "k\n");
    std::string map = root + "/...";
    // The two Add steps are identical and nothing on disk changes between them, so the flush alone
    // explains why known.txt is listed the second time.
    std::vector<LoggedMessage> answers =
        Run({Edit(root + "/known.txt", {{"digest", Md5sum("k\n")}}), Add({{"mapTable0", map}}),
             ServerMessage("client-ReconcileFlush", {}), Add({{"mapTable0", map}})},
            {"dm-Add"});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(Listed(answers[0], "file").empty());
    EXPECT_THAT(Listed(answers[1], "file"), ElementsAre(root + "/known.txt"));
    // The exact text also shows that no step reported an error.
    EXPECT_EQ(Messages(), "finished\n");
}

TEST_F(ReconcileTest, WhatACommandKnewEndsWithIt)
{
    // The first command never flushes; the second, on the same
    // connection, must not take the first one's known file for its own.
    WriteBytes(root + "/known.txt", "k\n");
    // Run of the fixture sends a single command, so a scenario with two is put together here. Only
    // "second" has an Add step, hence one answer in the log.
    StartServer(R"({"protocol": [["server2", "45"]], "commands": {"first": [)" +
                Edit(root + "/known.txt", {{"digest", Md5sum("k\n")}}) + R"(], "second": [)" +
                Add({{"mapTable0", root + "/..."}}) + "]}}");
    Client client;
    Error e;
    client.Init(&e);
    client.Run("first", &ui);
    client.Run("second", &ui);
    client.Final(&e);
    std::vector<LoggedMessage> answers = Answers({"dm-Add"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_THAT(Listed(answers[0], "file"), ElementsAre(root + "/known.txt"));
}

TEST_F(ReconcileTest, SummaryReportsEachNewSubdirectoryOnce)
{
    // Top level: one known and one new file.  "lib" is known to the server
    // and holds one new file among known ones; "newdir" is unknown to it;
    // "done" holds only known files.
    WriteBytes(root + "/top-known.txt", "k");
    WriteBytes(root + "/top-new.txt", "n");
    MakeDir(root + "/lib");
    WriteBytes(root + "/lib/a.c", "a");
    WriteBytes(root + "/lib/b.c", "b");
    MakeDir(root + "/lib/inner");
    WriteBytes(root + "/lib/inner/c.c", "c");
    MakeDir(root + "/newdir");
    WriteBytes(root + "/newdir/x.c", "x");
    WriteBytes(root + "/newdir/y.c", "y");
    MakeDir(root + "/done");
    WriteBytes(root + "/done/z.c", "z");
    // lib/b.c is left out of depotFiles, which makes it the new file in a known directory.
    // top-known.txt is missing from the list too, because the Edit step supplies it.
    MessagePairs vars = {{"summary", ""},
                         {"traverse", ""},
                         {"mapTable0", root + "/..."},
                         {"depotFiles0", root + "/done/z.c"},
                         {"depotFiles1", root + "/lib/a.c"},
                         {"depotFiles2", root + "/lib/inner/c.c"},
                         {"depotDirs0", root + "/done"},
                         {"depotDirs1", root + "/lib"}};
    // The edited file joins the known list too.
    std::vector<LoggedMessage> answers =
        Run({Edit(root + "/top-known.txt", {{"digest", Md5sum("k")}}), Add(vars)}, {"dm-Add"});
    ASSERT_EQ(answers.size(), 1u) << Messages();
    // "lib/..." stands for b.c, and "newdir/..." appears once for its two files. "done" is absent
    // as all it holds is known, and a new file directly in the root keeps its own name.
    EXPECT_THAT(Listed(answers[0], "file"),
                ElementsAre(root + "/lib/...", root + "/newdir/...", root + "/top-new.txt"));

    // With skipCurrent the same tree collapses into one entry for the root itself.
    vars.push_back({"skipCurrent", ""});
    answers = Run({Add(vars)}, {"dm-Add"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_THAT(Listed(answers[0], "file"), ElementsAre(root + "/..."));
}

TEST_F(ReconcileTest, SummaryWithNothingNewAndAWalkOutsideTheRoot)
{
    WriteBytes(root + "/a.txt", "a");
    // No Edit step is needed here: being named in depotFiles is enough to make a.txt known.
    std::vector<LoggedMessage> answers = Run({Add({{"summary", ""},
                                                   {"traverse", ""},
                                                   {"mapTable0", root + "/..."},
                                                   {"depotFiles0", root + "/a.txt"}})},
                                             {"dm-Add"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(Listed(answers[0], "file").empty());

    MakeDir(scratch / "elsewhere");
    WriteBytes(scratch / "elsewhere/secret.txt", "s");
    // The map would let secret.txt through, so it is the root check that stops the walk. Nothing
    // is sent at all, unlike a permitted walk that finds nothing new and still answers.
    answers =
        Run({ServerMessage("client-ReconcileAdd", {{"dir", scratch / "elsewhere"},
                                                   {"confirm", "dm-Add"},
                                                   {"mapTable0", scratch / "elsewhere/..."}})},
            {"dm-Add"});
    EXPECT_TRUE(answers.empty());
    EXPECT_THAT(Messages(), HasSubstr("is not inside permitted filesystem path"));
}

TEST_F(ReconcileTest, LinksAreReportedAsLinksAndNeverWalked)
{
    MakeDir(scratch / "outside");
    WriteBytes(scratch / "outside/hidden.txt", "h");
    MakeLink(scratch / "outside", root + "/dirlink");
    MakeLink(scratch / "outside/hidden.txt", root + "/filelink");
    // Traverse is on, so following dirlink would have brought up hidden.txt beneath it. Both links
    // are listed under their own names instead.
    std::vector<LoggedMessage> answers = Run(
        {Add({{"traverse", ""}, {"sendDigest", ""}, {"mapTable0", root + "/..."}})}, {"dm-Add"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_THAT(Listed(answers[0], "file"), ElementsAre(root + "/dirlink", root + "/filelink"));
    // A link's digest is its content's as the depot keeps it (its text and
    // a newline), not its target's.
    EXPECT_EQ(ValueOf(answers[0], "digest1"), Md5sum(scratch / "outside/hidden.txt\n"));
}

} // namespace

} // namespace clientreconcile_test

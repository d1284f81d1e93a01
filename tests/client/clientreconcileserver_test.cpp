// Reconcile and match end to end: the test server keeps records of a
// workspace made in a scratch folder, asks the client about them as a
// reconcile would, and logs what it would open for edit, delete and add;
// it sends depot content for the client to match against workspace files.
// The logged outcome is compared with what the test changed on disk;
// md5sum gives the digests.

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "tests/client/clientfile_fixture.h"

namespace clientreconcileserver_test
{

using ClientFileTest::MakeDir;
using ClientFileTest::Md5sum;
using ClientFileTest::WriteBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

// Workspace files are written under the root, the server's steps are put together as JSON, and
// what the server logged or received is compared with hand-written lists. Records turns names and
// contents into the server's view, RunSteps runs the steps as one command, and Logged reads the
// outcome back. The files must be on disk before the steps run. ElementsAre is exact and ordered,
// so an extra line fails just as a missing one does. The last test bypasses these helpers and
// drives two clients at once from threads.
class ReconcileServerTest : public ClientRootTest
{
public:
    void SetUp() override
    {
        ClientRootTest::SetUp();
        SetVariable("ZVIGNORE", nullptr);
    }

    // The string may hold several JSON steps separated by commas, as the match test does with
    // three; they all run within the one "reconcile" command.
    void RunSteps(const std::string &steps) { ClientRootTest::RunSteps("reconcile", {steps}); }

    // The logged lines of the steps, without the connection prefix.
    std::vector<std::string> Logged(const std::string &kind) const
    {
        std::vector<std::string> out;
        // The blanks on both sides make the kind match as whole words: "match" does not pick up
        // "exactmatch" lines, while "reconcile" takes the edit, delete, add and batches lines
        // together.
        for (const std::string &line : LogLines(" " + kind + " "))
        {
            size_t at = line.find(" " + kind + " ");
            // Skipping one character drops the leading blank, so the result starts with the kind
            // itself.
            out.push_back(line.substr(at + 1));
        }
        return out;
    }

    // The server's records: each file with the content it knows.
    std::string Records(const std::vector<std::pair<std::string, std::string>> &files) const
    {
        std::string out;
        // The keys are full paths under the root and keep the caller's order. The comma goes
        // before every entry but the first, so an empty list gives "{}".
        for (const auto &f : files)
            out += (out.empty() ? "" : ", ") + JsonString(root + "/" + f.first) + R"(: {"text": )" +
                   JsonString(f.second) + "}";
        return "{" + out + "}";
    }
};

TEST_F(ReconcileServerTest, EditsDeletesAndAddsAgreeWithTheDisk)
{
    // One record for each outcome: same.txt and sub/kept.txt equal the disk and must not be
    // logged, changed.txt differs, and gone.txt is never written. The three files without a record
    // are the adds.
    std::string records = Records({{"same.txt", "same\n"},
                                   {"changed.txt", "old\n"},
                                   {"gone.txt", "gone\n"},
                                   {"sub/kept.txt", "kept\n"}});
    WriteBytes(root + "/same.txt", "same\n");
    WriteBytes(root + "/changed.txt", "new\n");
    MakeDir(root + "/sub");
    WriteBytes(root + "/sub/kept.txt", "kept\n");
    WriteBytes(root + "/sub/added.txt", "added\n");
    WriteBytes(root + "/added.txt", "top\n");
    MakeDir(root + "/newdir");
    WriteBytes(root + "/newdir/f.txt", "f\n");

    RunSteps(R"({"reconcile": {"root": )" + JsonString(root) + R"(, "files": )" + records +
             R"(, "flags": ["traverse", "sendDigest"]}})");
    EXPECT_THAT(Logged("reconcile"),
                ElementsAre("reconcile edit " + root + "/changed.txt",
                            "reconcile delete " + root + "/gone.txt",
                            "reconcile add " + root + "/added.txt digest=" + Md5sum("top\n"),
                            "reconcile add " + root + "/newdir/f.txt digest=" + Md5sum("f\n"),
                            "reconcile add " + root + "/sub/added.txt digest=" + Md5sum("added\n"),
                            "reconcile batches 1"));

    // Without digests, the deleted file makes the client send sizes.
    RunSteps(R"({"reconcile": {"root": )" + JsonString(root) + R"(, "files": )" + records +
             R"(, "flags": ["traverse"]}})");
    // The sizes are the byte counts of the contents, newline included: "top\n" is 4, "f\n" is 2
    // and "added\n" is 6. Exactly three lines are expected, so the log must not carry over the
    // adds of the run before.
    EXPECT_THAT(Logged("reconcile add"),
                ElementsAre("reconcile add " + root + "/added.txt fileSize=4",
                            "reconcile add " + root + "/newdir/f.txt fileSize=2",
                            "reconcile add " + root + "/sub/added.txt fileSize=6"));

    // The summary names each new folder once.
    RunSteps(R"({"reconcile": {"root": )" + JsonString(root) + R"(, "files": )" + records +
             R"(, "flags": ["traverse", "summary"]}})");
    // A new file directly in the root keeps its own name. The folder sub is shortened to one line
    // as well, although it also holds kept.txt, which the server knows.
    EXPECT_THAT(Logged("reconcile add"), ElementsAre("reconcile add " + root + "/added.txt",
                                                     "reconcile add " + root + "/newdir/...",
                                                     "reconcile add " + root + "/sub/..."));
}

TEST_F(ReconcileServerTest, ThousandsOfNewFilesArriveWhole)
{
    MakeDir(root + "/many");
    // Counting from 10000 keeps every name at five digits, so sorting by text equals sorting by
    // number and the first and last names can be foretold: n10000 and n12499.
    for (int i = 0; i < 2500; ++i)
        WriteBytes(root + "/many/n" + std::to_string(10000 + i), "");
    WriteBytes(root + "/known.txt", "k\n");
    RunSteps(R"({"reconcile": {"root": )" + JsonString(root) + R"(, "files": )" +
             Records({{"known.txt", "k\n"}}) + R"(, "flags": ["traverse"]}})");
    std::vector<std::string> added = Logged("reconcile add");
    // This has to stop the test on a wrong count, because front() and back() on an empty vector
    // are undefined.
    ASSERT_EQ(added.size(), 2500u);
    // The whole line is compared, so it also shows that no fileSize follows the path: the only
    // record is still on disk and nothing counts as deleted.
    EXPECT_EQ(added.front(), "reconcile add " + root + "/many/n10000");
    EXPECT_EQ(added.back(), "reconcile add " + root + "/many/n12499");
    EXPECT_THAT(Logged("reconcile batches"), ElementsAre("reconcile batches 3"));
    EXPECT_THAT(Logged("reconcile edit"), IsEmpty());
}

TEST_F(ReconcileServerTest, MatchAndExactMatchFindTheWorkspaceFile)
{
    WriteBytes(root + "/old-name.c", "int a;\nint b;\nint c;\nint d;\n");
    WriteBytes(root + "/other.c", "int a;\nint x;\n");
    WriteBytes(root + "/copy.c", "int a;\nint b;\nint c;\nint d;\nint e;\n");
    std::string depot = "int a;\nint b;\nint c;\nint d;\nint e;\n";
    // The logged index is the position in this list counted from 0: i0 is other.c, i1 is
    // old-name.c and i2 is copy.c. The best candidate comes last, so taking the first acceptable
    // one would fail.
    std::string candidates = "[" + JsonString(root + "/other.c") + ", " +
                             JsonString(root + "/old-name.c") + ", " +
                             JsonString(root + "/copy.c") + "]";
    // In the last step "\n" stands inside a raw string, so it reaches the server as a JSON escape
    // and not as a real line break. No candidate has that text, which gives the "-" results.
    RunSteps(R"({"match": {"text": )" + JsonString(depot) +
             R"(, "fromFile": "//depot/new-name.c", "key": "7", "blockSize": 5, "candidates": )" +
             candidates + R"(}}, {"exactmatch": {"text": )" + JsonString(depot) +
             R"(, "candidates": )" + candidates +
             R"(}}, {"exactmatch": {"text": "nothing\n", "candidates": )" + candidates + "}}");
    EXPECT_THAT(Logged("match"), ElementsAre("match fromFile=//depot/new-name.c key=7 toFile=" +
                                             root + "/copy.c index=i2 lower=5 upper=6"));
    EXPECT_THAT(Logged("exactmatch"), ElementsAre("exactmatch toFile=" + root + "/copy.c index=i2",
                                                  "exactmatch toFile=- index=-"));
}

TEST_F(ReconcileServerTest, ConnectionsWithOppositeCaseRulesWalkSideBySide)
{
    // Each connection's map compares under its own server's case rule; a
    // walk that set a process-wide rule would let the other connection's
    // walk see the wrong one (and race with it under the thread sanitizer).
    WriteBytes(root + "/Alpha.txt", "a");
    WriteBytes(root + "/alpha2.txt", "b");
    WriteBytes(root + "/beta.txt", "c");
    // Builds one command's steps: its own protocol settings, then the call. The mode comes back in
    // the dm-Add reply and tells the two kinds of connection apart. The pattern alpha* takes
    // Alpha.txt only when case is folded, and beta.txt under neither rule.
    auto command = [&](const char *protocol, const char *mode)
    {
        return std::string(R"({"protocol": )") + protocol +
               R"(}, [["func", "client-ReconcileAdd"], ["dir", )" + JsonString(root) +
               R"(], ["confirm", "dm-Add"], ["mode", ")" + mode + R"("], ["mapTable0", )" +
               JsonString(root + "/alpha*") + "]]";
    };
    StartServer(R"({"protocol": [["server2", "45"]], "commands": {"folded": [)" +
                command(R"([["server2", "45"], ["nocase", ""]])", "folded") + R"(], "exact": [)" +
                command(R"([["server2", "45"]])", "exact") + "]}}");

    const int rounds = 4;
    auto walk = [&](const char *name)
    {
        for (int i = 0; i < rounds; ++i)
        {
            RecordingUser user;
            Client client;
            Error e;
            client.Init(&e);
            // Leaving early skips this thread's remaining rounds; the count of replies at the end
            // then falls short and fails the test.
            if (e.Test()) return;
            client.Run(name, &user);
            client.Final(&e);
        }
    };
    std::thread folded(walk, "folded");
    std::thread exact(walk, "exact");
    // Both threads must be finished before the messages are read, so that all the connections are
    // complete.
    folded.join();
    exact.join();

    int seen = 0;
    // Connections are numbered from 1, and which thread gets which number depends on timing, so
    // the expected files are chosen by the mode in the reply.
    for (int connection = 1; connection <= 2 * rounds; ++connection)
        for (const LoggedMessage &m : Received(connection))
        {
            if (ValueOf(m, "func") != "dm-Add") continue;
            ++seen;
            std::vector<std::string> files;
            // The files arrive as file0, file1 and so on, and the first absent number ends the
            // list.
            for (int i = 0; ValueOf(m, "file" + std::to_string(i)) != "<absent>"; ++i)
                files.push_back(ValueOf(m, "file" + std::to_string(i)));
            if (ValueOf(m, "mode") == "folded")
                EXPECT_THAT(files, ElementsAre(root + "/Alpha.txt", root + "/alpha2.txt"));
            else
                EXPECT_THAT(files, ElementsAre(root + "/alpha2.txt"));
        }
    // With 4 rounds on each of two threads, 8 replies are due. Without this count, the loop would
    // pass even if no reply had come.
    EXPECT_EQ(seen, 2 * rounds);
}

} // namespace

} // namespace clientreconcileserver_test

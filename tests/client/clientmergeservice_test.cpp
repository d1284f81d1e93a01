// The merge services end to end: the Python test server drives merges on
// the client during a "resolve" (client-OpenMerge2 or client-OpenMerge3,
// client-WriteMerge, client-CloseMerge) and logs the answer the client
// sends back: the function, "mergeHow", "digest" and "force", the digest
// checked there against the MD5 of the text it names.  Automatic resolves
// by their "mergeAuto" word, interactive ones through a scripted user and
// through the console user on scripted input; what lands in the workspace
// file; merges that fail to open or to put their result in place.

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientmerge.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "tests/client/clientfile_fixture.h"
#include "tests/client/clientmerge_fixture.h"
#include "tests/client/fakebin_fixture.h"

namespace clientmergeservice_test
{

using ClientFileTest::Exists;
using ClientFileTest::Md5sum;
using ClientFileTest::ReadBytes;
using ClientFileTest::Scratch;
using ClientFileTest::WriteBytes;
using ClientMergeTest::Json;
using ClientMergeTest::ScriptedMergeUser;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace
{

// One merge step; extra is more JSON members, level the protocol level the
// server announces.
std::string Scenario(const std::vector<std::string> &merges, int level = 40)
{
    // Each entry is the inside of one JSON object without its braces, so callers join members with
    // ", ". Two entries A and B become {"merge": {A}}, {"merge": {B}}, and the server runs them in
    // that order within a single "resolve".
    std::string steps;
    for (const std::string &m : merges)
        steps += (steps.empty() ? "" : ", ") + std::string(R"({"merge": {)") + m + "}}";
    // The level goes out as a string, not as a JSON number: the default gives ["server2", "40"].
    return R"({"protocol": [["server2", ")" + std::to_string(level) +
           R"("]], "commands": {"resolve": [)" + steps + "]}}";
}

// The result has no enclosing braces, so it can be joined to Path() and further members. The texts
// pass through Json because they hold newlines, which a JSON string cannot carry raw.
std::string Texts(const std::string &base, const std::string &theirs, const std::string &yours)
{
    return R"("base": )" + Json(base) + R"(, "theirs": )" + Json(theirs) + R"(, "yours": )" +
           Json(yours);
}

const std::string base = "a\nb\nc\nd\ne\n";
const std::string theirsChanged = "a\nT\nc\nd\ne\n";
const std::string yoursChanged = "a\nb\nc\nY\ne\n";
const std::string bothMerged = "a\nT\nc\nY\ne\n";
const std::string yoursConflicting = "a\nY\nc\nd\ne\n";

// Resolve is the one path through the client. It leaves the error count in errors, while whatever
// the user was shown stays in ui. Because ui lives for the whole test, a test that runs several
// cases must itself clear the events and counters it checks.
class MergeServiceTest : public ClientServerTest
{
protected:
    // Runs "resolve" on a fresh client with the user; the server's answer
    // lines for the handle ("confirmed dm-MergeConfirm mergeHow=..." or "no
    // answer").
    std::vector<std::string> Resolve(ClientUser &user, const std::string &handle = "m1")
    {
        Client client;
        Error e;
        client.Init(&e);
        EXPECT_FALSE(e.Test()) << server->Log();
        client.Run("resolve", &user);
        // Read before Final, so the count is that of the command and not of the shutdown.
        errors = client.GetErrors();
        client.Final(&e);
        std::vector<std::string> answers;
        // The spaces on both sides keep the handle whole: "m1" does not match a line about "m10".
        // The same key marks where the answer starts, so the substr below relies on LogLines
        // giving back only lines that contain it.
        const std::string key = " merge " + handle + " ";
        for (const std::string &line : LogLines(key))
            answers.push_back(line.substr(line.find(key) + key.size()));
        // The server logs a mismatch when what it received differs from what it expected, so every
        // test that goes through Resolve has the digests checked too.
        EXPECT_TRUE(LogLines("mismatch").empty()) << server->Log();
        return answers;
    }

    // The files in the scratch folder, the workspace file included.
    int FilesInFolder() const
    {
        // ls -A also lists names that start with a dot but leaves out "." and "..", so a hidden
        // temporary file is counted. Output that does not go to a terminal has one name on each
        // line, which makes the newlines the count. A folder counts as one, whatever is in it.
        std::string out;
        ClientMergeTest::RunTool({"ls", "-A", scratch.Path()}, "", &out);
        int n = 0;
        for (char c : out)
            n += c == '\n';
        return n;
    }

    // The handle is the one Resolve looks for by default. A step that needs another handle has to
    // name it after these members.
    std::string Path() const { return R"("path": )" + Json(workspace) + R"(, "handle": "m1")"; }

    // Must stay above workspace, whose initializer uses it: members are initialized in the order
    // of their declaration.
    Scratch scratch;
    std::string workspace = scratch / "file.txt";
    ScriptedMergeUser ui;
    int errors = 0;
};

// Builds the whole answer line, so a comparison covers all three values at once. A "-" stands for
// a value the client did not send.
std::string Confirmed(const std::string &how, const std::string &digest, const std::string &force)
{
    return "confirmed dm-MergeConfirm mergeHow=" + how + " digest=" + digest + " force=" + force;
}

const std::string declined = "declined dm-MergeDecline mergeHow=- digest=- force=-";

TEST_F(MergeServiceTest, AutomaticResolvesAnswerWithTheirResult)
{
    // The force value follows from the outcome. Taking changed theirs gives "theirs", taking
    // theirs when nothing differs gives "no", and yours or a merged result sends none. A forced
    // conflict is answered as "edit" without a digest, and the file gets the markers.
    struct Case
    {
        const char *name;
        std::string base, theirs, yours;
        std::string more; // further members of the step
        std::string answer;
        std::string workspace;
    } cases[] = {
        {"theirs changed, safe", base, theirsChanged, base, R"("mergeAuto": "safe")",
         Confirmed("theirs", Md5sum(theirsChanged), "theirs"), theirsChanged},
        {"yours changed, auto", base, base, yoursChanged, R"("mergeAuto": "auto")",
         Confirmed("yours", Md5sum(yoursChanged), "-"), yoursChanged},
        {"both changed, auto", base, theirsChanged, yoursChanged, R"("mergeAuto": "auto")",
         Confirmed("merged", Md5sum(bothMerged), "-"), bothMerged},
        {"both changed, safe", base, theirsChanged, yoursChanged, R"("mergeAuto": "safe")",
         declined, yoursChanged},
        {"conflict, safe", base, theirsChanged, yoursConflicting, R"("mergeAuto": "safe")",
         declined, yoursConflicting},
        {"conflict, force", base, theirsChanged, yoursConflicting, R"("mergeAuto": "force")",
         Confirmed("edit", "-", "-"),
         "a\n>>>> ORIGINAL \nb\n==== THEIRS \nT\n==== YOURS \nY\n<<<<\nc\nd\ne\n"},
        {"nothing changed, safe", base, base, base, R"("mergeAuto": "safe")",
         Confirmed("theirs", Md5sum(base), "no"), base},
        // Without a base the server compares theirs with yours.
        {"no base: different, force", yoursChanged, theirsChanged, yoursChanged,
         R"("noBase": true, "mergeAuto": "force")",
         Confirmed("theirs", Md5sum(theirsChanged), "theirs"), theirsChanged},
        {"no base: different, auto", yoursChanged, theirsChanged, yoursChanged,
         R"("noBase": true, "mergeAuto": "auto")", declined, yoursChanged},
        {"no base: the same, safe", yoursChanged, yoursChanged, yoursChanged,
         R"("noBase": true, "mergeAuto": "safe")", Confirmed("theirs", Md5sum(yoursChanged), "no"),
         yoursChanged},
    };
    for (const Case &c : cases)
    {
        // Names the case in each failure below, as all cases share the same checks.
        SCOPED_TRACE(c.name);
        StartServer(Scenario({Path() + ", " + Texts(c.base, c.theirs, c.yours) + ", " + c.more}));
        // The workspace file starts out as yours, so a declined case must find exactly this text
        // again.
        WriteBytes(workspace, c.yours);
        // The user is shared by all cases. Without the reset, the count of one "Diff chunks"
        // message below would already fail in the second case.
        ui.events.clear();
        ui.resolves = 0;
        EXPECT_THAT(Resolve(ui), ElementsAre(c.answer));
        EXPECT_EQ(ReadBytes(workspace), c.workspace);
        // An automatic resolve never asks, and shows the chunk counts.
        EXPECT_EQ(ui.resolves, 0);
        EXPECT_TRUE(ui.With("prompt: ").empty());
        EXPECT_EQ(ui.With("message: Diff chunks: ").size(), 1u);
        EXPECT_TRUE(ui.With("error: ").empty());
        // The one file is the workspace file itself. Anything above 1 is a work file that the
        // merge did not remove.
        EXPECT_EQ(FilesInFolder(), 1) << "temporary files left";
        // Every case uses handle m1, so each gets its own server and log, and answers of an
        // earlier case cannot be taken for this one's.
        server.reset();
    }
}

TEST_F(MergeServiceTest, InteractiveResolvesAskTheUser)
{
    // "at" takes a second answer, "y", when it would discard a change in yours, and then goes back
    // with force=yes. An edited result is "edit" without a digest at level 40. At level 10 it is
    // "merged" with the digest of the automatic merge, although the file holds the edited text.
    struct Case
    {
        const char *name;
        std::string yours;
        std::vector<std::string> answers;
        std::string edited; // what "e" writes into the result file
        int level;
        std::string answer;
        std::string workspace;
    } cases[] = {
        {"accept merged",
         yoursChanged,
         {"am"},
         "",
         40,
         Confirmed("merged", Md5sum(bothMerged), "-"),
         bothMerged},
        {"theirs over a conflict is forced",
         yoursConflicting,
         {"at", "y"},
         "",
         40,
         Confirmed("theirs", Md5sum(theirsChanged), "yes"),
         theirsChanged},
        {"theirs over your changes is forced",
         yoursChanged,
         {"at", "y"},
         "",
         40,
         Confirmed("theirs", Md5sum(theirsChanged), "yes"),
         theirsChanged},
        {"yours",
         yoursConflicting,
         {"ay"},
         "",
         40,
         Confirmed("yours", Md5sum(yoursConflicting), "-"),
         yoursConflicting},
        {"edited",
         yoursConflicting,
         {"e", "ae"},
         "by hand\n",
         40,
         Confirmed("edit", "-", "-"),
         "by hand\n"},
        {"edited, level 10: merged with the merged digest",
         yoursChanged,
         {"e", "ae"},
         "by hand\n",
         10,
         Confirmed("merged", Md5sum(bothMerged), "-"),
         "by hand\n"},
        {"skip", yoursConflicting, {"s"}, "", 40, declined, yoursConflicting},
        {"end of input", yoursConflicting, {}, "", 40, declined, yoursConflicting},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        StartServer(Scenario({Path() + ", " + Texts(base, theirsChanged, c.yours)}, c.level));
        WriteBytes(workspace, c.yours);
        ui.events.clear();
        ui.answers = c.answers;
        // The position in answers. It must go back to 0 together with a new list, or the next case
        // would start in the middle of its script.
        ui.answered = 0;
        ui.resolves = 0;
        // Stands in for the editor: "e" hands over the result file, and the case's text replaces
        // what it held. Cases that never answer "e" do not get here.
        ui.onEdit = [&](FileSys *f, Error *) { WriteBytes(f->Path()->Text(), c.edited); };
        EXPECT_THAT(Resolve(ui), ElementsAre(c.answer));
        EXPECT_EQ(ui.resolves, 1);
        // The script must be used up exactly. A confirmation that is no longer asked for would
        // leave the "y" of "at", "y" unread.
        EXPECT_EQ(ui.answered, c.answers.size());
        EXPECT_EQ(ReadBytes(workspace), c.workspace);
        EXPECT_EQ(FilesInFolder(), 1) << "temporary files left";
        // An empty script is the end of input at the first prompt. It is reported as an error and
        // then declined just like a skip.
        if (c.answers.empty())
        {
            EXPECT_THAT(ui.With("error: "), ElementsAre("error: EOF reading terminal."));
        }
        server.reset();
    }
    // The callback refers to a loop variable of this body, while ui belongs to the fixture and
    // outlives it.
    ui.onEdit = nullptr;
}

// The console user on scripted input: the prompt, the help and the chunk
// count reach the console, and the answer goes back to the server.
class ConsoleMergeUser : public ClientUser
{
public:
    // Hands the question back to the merge, which runs its own prompt loop over the console
    // instead of taking scripted answers as ScriptedMergeUser does.
    int Resolve(ClientMerge *m, Error *e) override { return m->Resolve(e); }
};

// Takes the place of the terminal: input is set before the run, and what the client writes is
// collected in out and err for the checks afterwards.
class ScriptedConsole : public ClientUserConsole
{
public:
    void Write(int stream, const char *data, int length) override
    {
        (stream == 2 ? err : out).append(data, static_cast<size_t>(length));
    }
    void Flush(int) override {}
    // Gives one byte a call, however large the buffer, so the reader has to find the line ends
    // itself. A return of 0 means the end of input and comes back on every further call.
    int Read(char *buf, int length) override
    {
        if (taken >= input.size() || length <= 0) return 0;
        *buf = input[taken++];
        return 1;
    }
    std::string input, out, err;
    size_t taken = 0;
};

TEST_F(MergeServiceTest, TheConsoleUserAnswersFromItsInput)
{
    StartServer(Scenario({Path() + ", " + Texts(base, theirsChanged, yoursConflicting)}));
    WriteBytes(workspace, yoursConflicting);
    ScriptedConsole console;
    // Two lines for two prompts: "?" prints the help and the question comes again, then "ay"
    // accepts yours.
    console.input = "?\nay\n";
    ConsoleMergeUser user;
    // The user keeps a pointer to the console, so console is declared first and is destroyed after
    // the user.
    user.SetConsole(&console);
    EXPECT_THAT(Resolve(user), ElementsAre(Confirmed("yours", Md5sum(yoursConflicting), "-")));
    EXPECT_THAT(console.out,
                HasSubstr("Diff chunks: 0 yours + 0 theirs + 0 both + 1 conflicting\n"));
    // With a conflict open, the suggestion at the end of the prompt is "e", not one of the accept
    // answers.
    EXPECT_THAT(console.out, HasSubstr("Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) e: "));
    EXPECT_THAT(console.out, HasSubstr("Three-way merge options:\n"));
    EXPECT_THAT(console.out, HasSubstr("The autoselected 'accept' option is shown in []'s on the "
                                       "prompt.\n"));
}

// The console user's editor keeps the files it edited for a later message
// to dispose of; their file and the result are still the merge's, and go
// with it.
TEST_F(MergeServiceTest, FilesTheConsoleEditorEditedGoWithTheMerge)
{
    FakeBin bin;
    bin.Add("editor", false, "echo edited >> \"$1\"");
    SetVariable("ZVEDITOR", "editor");
    StartServer(Scenario({Path() + ", " + Texts(base, theirsChanged, yoursConflicting)}));
    WriteBytes(workspace, yoursConflicting);
    ScriptedConsole console;
    // "et" edits their file, "e" the result, and "s" skips, so neither edit may reach the
    // workspace.
    console.input = "et\ne\ns\n";
    ConsoleMergeUser user;
    user.SetConsole(&console);
    EXPECT_THAT(Resolve(user), ElementsAre(declined));
    // Two runs of the editor, each its name and one argument.
    const std::string log = bin.Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 4) << log;
    EXPECT_EQ(ReadBytes(workspace), yoursConflicting);
    EXPECT_EQ(FilesInFolder(), 1) << "temporary files left";
}

TEST_F(MergeServiceTest, BinaryFilesMergeTwoWay)
{
    // The three differ only in the last byte, and each holds a zero byte. Code that stopped at the
    // zero would see the same "\x89PNG" start in all of them and find no difference.
    const std::string baseHex = "89504e470001", theirsHex = "89504e470002",
                      yoursHex = "89504e470003";
    auto bytes = [](const std::string &hex)
    {
        // Two hex digits make one byte: "89" is parsed as 137 and stored as that char. The bytes
        // are pushed one by one, so the zero byte stays inside the string instead of ending it.
        std::string out;
        for (size_t i = 0; i < hex.size(); i += 2)
            out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        return out;
    };
    // The contents travel as hex, since a JSON text has no place for raw bytes such as 0x89.
    auto texts = [](const std::string &b, const std::string &t, const std::string &y)
    {
        return R"("kind": 2, "type": "1", "base": {"hex": ")" + b + R"("}, "theirs": {"hex": ")" +
               t + R"("}, "yours": {"hex": ")" + y + R"("})";
    };
    // There is no merged text for binary files, so a case can only end in theirs, yours or a
    // decline. When both changed, even "force" declines, where text files would get conflict
    // markers.
    struct Case
    {
        const char *name;
        std::string merge;
        int level;
        std::string yours;
        std::string answer;
        std::string workspace;
        const char *message;
    } cases[] = {
        {"theirs changed", texts(baseHex, theirsHex, baseHex) + R"(, "mergeAuto": "safe")", 40,
         bytes(baseHex), Confirmed("theirs", Md5sum(bytes(theirsHex)), "theirs"), bytes(theirsHex),
         "Non-text diff: 0 yours + 1 theirs + 0 both + 0 conflicting"},
        {"yours changed", texts(baseHex, baseHex, yoursHex) + R"(, "mergeAuto": "safe")", 40,
         bytes(yoursHex), Confirmed("yours", Md5sum(bytes(yoursHex)), "-"), bytes(yoursHex),
         "Non-text diff: 1 yours + 0 theirs + 0 both + 0 conflicting"},
        {"both changed", texts(baseHex, theirsHex, yoursHex) + R"(, "mergeAuto": "force")", 40,
         bytes(yoursHex), declined, bytes(yoursHex),
         "Non-text diff: 0 yours + 0 theirs + 0 both + 1 conflicting"},
        // No base digest before level 16: only sameness counts, and no
        // digest goes back.
        {"level 15, different", texts(baseHex, theirsHex, baseHex) + R"(, "mergeAuto": "safe")", 15,
         bytes(baseHex), declined, bytes(baseHex), "Must resolve manually."},
        {"level 15, the same", texts(baseHex, baseHex, baseHex) + R"(, "mergeAuto": "safe")", 15,
         bytes(baseHex), Confirmed("theirs", "-", "no"), bytes(baseHex),
         "Non-text diff: 0 yours + 0 theirs + 1 both + 0 conflicting"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        StartServer(Scenario({Path() + ", " + c.merge}, c.level));
        WriteBytes(workspace, c.yours);
        ui.events.clear();
        EXPECT_THAT(Resolve(ui), ElementsAre(c.answer));
        EXPECT_EQ(ReadBytes(workspace), c.workspace);
        // Compares the full list of events, so a prompt, an error or a second message would fail
        // the case as well.
        EXPECT_THAT(ui.events, ElementsAre(std::string("message: ") + c.message));
        EXPECT_EQ(FilesInFolder(), 1) << "temporary files left";
        server.reset();
    }
}

TEST_F(MergeServiceTest, WithoutMergeConfirmNothingIsAnswered)
{
    // A null "confirm" leaves the client without a function to answer with. The same texts under
    // "safe" would otherwise take theirs, as the first automatic case shows, but here the file
    // must stay as it was.
    StartServer(Scenario({Path() + ", " + Texts(base, theirsChanged, base) +
                          R"(, "mergeAuto": "safe", "confirm": null)"}));
    WriteBytes(workspace, base);
    EXPECT_THAT(Resolve(ui), ElementsAre("no answer"));
    EXPECT_EQ(ReadBytes(workspace), base);
    EXPECT_EQ(FilesInFolder(), 1) << "temporary files left";
    EXPECT_TRUE(ui.With("message: ").empty());
}

// "mergePerms" makes yours writable before the resolve and gives the file
// in place its final permission after it.
TEST_F(MergeServiceTest, MergePermsSetTheWorkspaceFilesMode)
{
    struct Case
    {
        const char *perms;
        const char *mergeAuto;
        bool writable;
        std::string workspace;
    } cases[] = {
        {"r", "safe", false, theirsChanged},
        {"rw", "safe", true, theirsChanged},
        {"rw", "force", true, theirsChanged},
    };
    for (const Case &c : cases)
    {
        // Two cases share the permission "rw", so the trace needs the mergeAuto word to tell them
        // apart.
        SCOPED_TRACE(std::string(c.perms) + " " + c.mergeAuto);
        StartServer(
            Scenario({Path() + ", " + Texts(base, theirsChanged, base) + R"(, "mergePerms": ")" +
                      c.perms + R"(", "mergeAuto": ")" + c.mergeAuto + R"(")"}));
        WriteBytes(workspace, base);
        ::chmod(workspace.c_str(), 0400);
        // Only the number of answers matters here. The file starts read-only with mode 0400, so a
        // writable result can come only from the merge.
        EXPECT_EQ(Resolve(ui).size(), 1u);
        EXPECT_EQ(ReadBytes(workspace), c.workspace);
        struct stat st;
        ASSERT_EQ(::stat(workspace.c_str(), &st), 0);
        // 0200 is the owner's write bit; the other mode bits are not checked.
        EXPECT_EQ((st.st_mode & 0200) != 0, c.writable);
        ::unlink(workspace.c_str());
        // The file was removed just above because it may have been left read-only, and the next
        // case has to create its own.
        server.reset();
    }
}

// A result that cannot be put in place is reported and never answered as
// resolved: an automatic resolve declines, an interactive one asks again.
TEST_F(MergeServiceTest, AResultThatCannotBePutInPlaceIsNeverResolved)
{
    // A folder in the workspace file's place refuses every rename.
    ASSERT_TRUE(ClientFileTest::MakeDir(workspace));
    // Shows later that the folder was left alone: a failed rename must not have emptied or
    // replaced it.
    WriteBytes(workspace + "/inside", "kept\n");
    const std::string merge = Path() + ", " + Texts(base, theirsChanged, yoursChanged);

    StartServer(Scenario({merge + R"(, "mergeAuto": "auto")"}));
    std::vector<std::string> answers = Resolve(ui);
    ASSERT_EQ(answers.size(), 1u);
    // A test for the beginning of the string: rfind with position 0 can match only at the start.
    // The values after the function name are left open.
    EXPECT_EQ(answers[0].rfind("declined dm-MergeDecline ", 0), 0u) << answers[0];
    EXPECT_EQ(errors, 1);
    EXPECT_THAT(ui.With("error: "), ElementsAre(HasSubstr("rename")));
    server.reset();

    // Each script first gives an answer that needs the rename, then shows what the second prompt
    // does. Accepting yours can still succeed because it puts nothing new in place. The third
    // script has nothing left for the second prompt and ends as a decline.
    struct Case
    {
        const char *name;
        std::vector<std::string> answers;
        std::string answer;
    } cases[] = {
        {"merged, then skip", {"am", "s"}, declined},
        {"edited, then yours", {"e", "ae", "ay"}, Confirmed("yours", Md5sum(yoursChanged), "-")},
        {"theirs, then end of input", {"at", "y"}, declined},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        StartServer(Scenario({merge}));
        ui.events.clear();
        ui.answers = c.answers;
        ui.answered = 0;
        ui.onEdit = [](FileSys *f, Error *) { WriteBytes(f->Path()->Text(), "by hand\n"); };
        EXPECT_THAT(Resolve(ui), ElementsAre(c.answer));
        // The failure was shown, and the question asked again.
        EXPECT_GE(ui.With("error: ").size(), 1u);
        // The rename failure must come first. The total is only bounded from below, because
        // running out of answers reports an error of its own.
        EXPECT_THAT(ui.With("error: ")[0], HasSubstr("rename"));
        // One prompt before the failed answer and at least one after it.
        EXPECT_GE(ui.With("prompt: Accept(a)").size(), 2u);
        EXPECT_EQ(ReadBytes(workspace + "/inside"), "kept\n");
        // The folder standing in the file's place is the single entry; the file inside it is not
        // listed.
        EXPECT_EQ(FilesInFolder(), 1) << "temporary files left";
        server.reset();
    }
    ui.onEdit = nullptr;
}

// A merge whose work files cannot be made stays installed, marked: its
// chunks are dropped and its close answers nothing; the next merge of the
// command is served as usual.
TEST_F(MergeServiceTest, AMergeThatFailedToOpenOnlyReports)
{
    const std::string missing = scratch / "no/such/folder/file.txt";
    // The second step names "handle" twice, m1 from Path() and then m2. The server's JSON reader,
    // Python's, keeps the last of two equal names, so m2 must stay behind Path().
    StartServer(Scenario({R"("path": )" + Json(missing) + R"(, "handle": "m1", )" +
                              Texts(base, theirsChanged, base) + R"(, "mergeAuto": "safe")",
                          Path() + R"(, "handle": "m2", )" + Texts(base, theirsChanged, base) +
                              R"(, "mergeAuto": "safe")"}));
    WriteBytes(workspace, base);
    EXPECT_THAT(Resolve(ui, "m1"), ElementsAre("no answer"));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(ui.With("error: ").size(), 1u);
    // Resolve has already run both merges; this only reads the second one's line from the same
    // log. The lines come back whole, hence the substring match.
    EXPECT_THAT(LogLines(" merge m2 "),
                ElementsAre(HasSubstr(Confirmed("theirs", Md5sum(theirsChanged), "theirs"))));
    EXPECT_EQ(ReadBytes(workspace), theirsChanged);
}

// The display names reach the markers; show all brackets every change.
TEST_F(MergeServiceTest, NamesAndShowAllReachTheResult)
{
    // The workspace path is pasted into the JSON without quoting, so it must not contain a quote
    // or a backslash.
    StartServer(Scenario({Path() + ", " + Texts(base, theirsChanged, yoursConflicting) +
                          R"(, "baseName": "//depot/f#1", "theirName": "//depot/f#3",)"
                          R"( "yourName": ")" +
                          workspace + R"(", "mergeAuto": "force")"}));
    WriteBytes(workspace, yoursConflicting);
    EXPECT_THAT(Resolve(ui), ElementsAre(Confirmed("edit", "-", "-")));
    // The name follows the marker word after one space. Without a name that space remains, as the
    // expected text of the second run shows.
    EXPECT_EQ(ReadBytes(workspace), "a\n>>>> ORIGINAL //depot/f#1\nb\n==== THEIRS //depot/f#3\nT\n"
                                    "==== YOURS " +
                                        workspace + "\nY\n<<<<\nc\nd\ne\n");
    server.reset();

    // Only theirs changed, which would normally be taken without markers. With showAll the change
    // is bracketed, there is no YOURS section because yours equals the base, and the answer
    // becomes "edit".
    StartServer(Scenario({Path() + ", " + Texts(base, theirsChanged, base) +
                          R"(, "showAll": true, "mergeAuto": "force")"}));
    WriteBytes(workspace, base);
    EXPECT_THAT(Resolve(ui), ElementsAre(Confirmed("edit", "-", "-")));
    EXPECT_EQ(ReadBytes(workspace), "a\n>>>> ORIGINAL \nb\n==== THEIRS \nT\n<<<<\nc\nd\ne\n");
}

} // namespace

} // namespace clientmergeservice_test

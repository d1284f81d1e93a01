// Tests of the personal-server helper's own logic: the depot-map line of a
// cloned path, the texts and files init writes, the streams it switches to,
// how it reads the remote's facts and specs, finding a server, and a failed
// init with a stand-in server program: a shell script that logs its
// arguments (fakebin_fixture.h).

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/clientapi.h"
#include "client/clientuser.h"
#include "client/serverhelper.h"
#include "client/serverhelperapi.h"
#include "support/commandargs.h"
#include "support/error.h"
#include "support/strbufdict.h"
#include "tests/client/clientenv_fixture.h"
#include "tests/client/fakebin_fixture.h"

namespace serverhelper_test
{

namespace
{

// Keeps every message the helper hands its caller, formatted.
class RecordingUser : public ClientUser
{
public:
    // Formats at once and keeps a plain string, so the record does not depend on the Error living
    // on after the call.
    void Message(Error *err) override
    {
        StrBuf text;
        err->Fmt(text);
        messages.emplace_back(text.Text());
    }
    std::vector<std::string> messages;
};

std::string Fmt(const Error &e)
{
    StrBuf text;
    e.Fmt(text);
    return text.Text();
}

class ServerHelperTest : public ClientEnvTest
{
};

TEST(ServerHelperDepotMap, LinesAndRefusals)
{
    struct Case
    {
        const char *path;
        const char *stream;
        // With 1 the stream is a bare name the user gave, and "dev" becomes //stream/dev; with 0
        // it is a full stream path used as it stands.
        int streamGiven;
        const char *line; // empty when refused
        const char *error;
    } cases[] = {
        {"//depot/main/...", "//stream/main", 0, "//stream/main/... //depot/main/...", ""},
        {"//depot/ma in/...", "//stream/main", 0, "//stream/main/... \"//depot/ma in/...\"", ""},
        {"//depot/dir/file.c", "//stream/main", 0, "//stream/main/file.c //depot/dir/file.c", ""},
        {"//depot/main/...", "dev", 1, "//stream/dev/... //depot/main/...", ""},
        {"//depot/...", "//stream/main", 0, "", "Filepath '//depot/...' is too wide open"},
        {"depot/file", "//stream/main", 0, "", "Filepath 'depot/file' cannot be mapped"},
        {"//depot/dir/", "//stream/main", 0, "", "Filepath '//depot/dir/' cannot be mapped"},
        {"//depot/main/a@b/...", "//stream/main", 0, "",
         "Filepath '//depot/main/a@b/...' contains illegal characters [@%#*]"},
        {"//depot/main/a...b/...", "//stream/main", 0, "",
         "Filepath '//depot/main/a...b/...' contains embedded wildcard"},
    };
    for (const Case &c : cases)
    {
        StrBuf line;
        Error e;
        int ok =
            ServerHelper::DepotMapLine(StrRef(c.path), StrRef(c.stream), c.streamGiven, line, &e);
        // The expected result follows from the row: an empty line means the path is refused, so
        // the call must return 0 and leave the line buffer empty.
        EXPECT_EQ(ok, *c.line ? 1 : 0) << c.path;
        EXPECT_EQ(std::string(line.Text()), c.line) << c.path;
        EXPECT_EQ(e.Test() ? Fmt(e) : std::string(), c.error) << c.path;
    }
}

// The form needs two leading slashes, two non-empty names and something after the slash that
// follows them. So //depot/main/... passes, while //depot/main/ has nothing after its last slash
// and //depot//x/ has an empty second name. A leading minus sign is not skipped.
TEST(ServerHelperDepotMap, StreamForm)
{
    struct Case
    {
        const char *path;
        bool streamForm;
    } cases[] = {{"//depot/main/...", true}, {"//depot/main/", false}, {"//depot//x/", false},
                 {"///depot/main/x", false}, {"//depot/main", false},  {"-//d/s/x", false}};
    for (const Case &c : cases)
        EXPECT_EQ(ServerHelper::HasStreamForm(StrRef(c.path)), c.streamForm) << c.path;
}

TEST_F(ServerHelperTest, FilesAndSpecsInit)
{
    Error e;
    ServerHelper h(&e);
    h.ignoreNames.Set("zvignore.txt");
    h.user.Set("ann");
    h.client.Set("ann-dvcs-1");
    h.unicode = 0;
    h.serverProgram.Set("/opt/zvd");
    // One buffer serves all the text builders in turn. The exact comparisons show that a builder
    // replaces the content and does not append to it.
    StrBuf text;
    h.ConfigFileText(text);
    EXPECT_STREQ(text.Text(), "ZVIGNORE=zvignore.txt\nZVCHARSET=none\nZVINITROOT=$configdir\n"
                              "ZVUSER=ann\nZVPORT=rsh:/opt/zvd -i -J off -r "
                              "\"$configdir/.zvroot\"\nZVCLIENT=ann-dvcs-1\n");
    // Unicode 1 turns the charset line from "none" to "auto". With a debug setting, -vserver=3
    // takes the place of "-J off" in the server command, so the journal option is not written
    // beside it.
    h.unicode = 1;
    h.serverDebug.Set("server=3");
    h.ConfigFileText(text);
    EXPECT_NE(std::string(text.Text()).find("ZVCHARSET=auto\n"), std::string::npos);
    EXPECT_NE(std::string(text.Text()).find("-i -vserver=3 -r"), std::string::npos);

    // The ignore list names the config file, the ignore file itself and the server root, which
    // keeps the helper's own files out of the user's work.
    h.IgnoreFileText(text);
    EXPECT_STREQ(text.Text(),
                 "zvconfig.txt\nzvignore.txt\n.svn\n.git\n.DS_Store\n.zvroot\n*.swp\n");
    // The client name doubles as the server's ID.
    h.ServerSpecText(text);
    EXPECT_STREQ(text.Text(), "\nServerID: ann-dvcs-1\nType: server\nServices: local\n"
                              "Description:\n\tDVCS local personal repo\n");

    h.remotePort.Set("remote:1666");
    h.options.Set("unlocked");
    // A line break within the description must be followed by a tab, as a line starting at the
    // margin would read as a new field of the spec.
    h.description.Set("two\nlines\n");
    // The map is written by value; the variable's name does not show up in the spec text.
    h.depotMap.SetVar("depotMap", StrRef("//stream/main/... //depot/main/..."));
    h.OriginSpecText(text);
    EXPECT_STREQ(text.Text(), "\nRemoteID: origin\nAddress: remote:1666\nOwner: ann\n"
                              "Options: unlocked\nDescription: two\n\tlines\n\nDepotMap:\n"
                              "\t//stream/main/... //depot/main/...\n");
    // Without limits the ArchiveLimits section was absent from the exact text above; a single
    // entry is enough to bring it in.
    h.archiveLimits.SetVar("ArchiveLimits0", StrRef("//depot/... 3"));
    h.OriginSpecText(text);
    EXPECT_NE(std::string(text.Text()).find("\nArchiveLimits:\n\t//depot/... 3\n"),
              std::string::npos);
}

// Turns a tagged spec record back into spec text. Numbered fields are gathered under one heading,
// so DepotMap0 and DepotMap1 become two lines below "DepotMap:", and the bookkeeping fields
// specFormatted and func are dropped.
TEST_F(ServerHelperTest, RebuiltSpecCarriesCounterAsLastPush)
{
    Error e;
    ServerHelper h(&e);
    // This counter wins over the record's own value: LastPush is "7" in the fields below and 42 in
    // the text.
    h.maxCommitChange = 42;
    h.depotMap.ClearVars();
    struct Field
    {
        const char *name, *value;
    } fields[] = {{"specFormatted", ""},
                  {"RemoteID", "origin"},
                  {"Description", "a\nb\n"},
                  {"DepotMap0", "//stream/main/... //depot/main/..."},
                  {"DepotMap1", "-//stream/main/x/... //depot/main/x/..."},
                  {"LastPush", "7"},
                  {"ArchiveLimits0", "//depot/... 2"},
                  {"func", "remote-out"}};
    for (const Field &f : fields)
        h.depotMap.SetVar(f.name, StrRef(f.value));
    StrBuf text;
    h.RebuiltSpecText(text);
    EXPECT_STREQ(text.Text(), "RemoteID:\n\torigin\nDescription: a\n\tb\n\nDepotMap:\n"
                              "\t//stream/main/... //depot/main/...\n"
                              "\t-//stream/main/x/... //depot/main/x/...\nLastPush:\n\t42\n"
                              "ArchiveLimits:\n\t//depot/... 2\n");
}

// Entries of the same stream are gathered into one argument list, with an -s pair for each path
// relative to that stream. The three entries give two lists: main with a/... and b/..., then dev
// with "c d/...". The first list starts with -i and the later one with -m -c, so the order of the
// lists matters.
TEST_F(ServerHelperTest, OneSwitchPerStream)
{
    Error e;
    ServerHelper h(&e);
    const char *values[] = {"//stream/main/a/... //depot/a/...",
                            "//stream/main/b/... //depot/b/...",
                            "\"//stream/dev/c d/...\" \"//depot/c d/...\""};
    int n = 0;
    for (const char *v : values)
    {
        std::string name = "DepotMap" + std::to_string(n++);
        h.depotMap.SetVar(name.c_str(), StrRef(v));
    }
    std::vector<std::vector<StrBuf>> lists;
    h.SwitchArgumentLists(lists);
    // Puts brackets around each argument, so that "[c d/...]" can be told from two arguments "c"
    // and "d/...".
    auto joined = [](const std::vector<StrBuf> &args)
    {
        std::string s;
        for (const StrBuf &a : args)
            s += (s.empty() ? "" : " ") + std::string("[") + a.Text() + "]";
        return s;
    };
    // The lines below index both lists, so a wrong count has to end the test here.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(joined(lists[0]), "[-i] [-s] [a/...] [-s] [b/...] [//stream/main]");
    EXPECT_EQ(joined(lists[1]), "[-m] [-c] [-s] [c d/...] [//stream/dev]");
}

// An absent caseHandling is read as sensitive, -C0. allowFetch counts as permission for "2" and
// "3", but not for "1" or when absent.
TEST_F(ServerHelperTest, RemoteFactsFromInfo)
{
    struct Case
    {
        const char *caseHandling; // null: absent
        const char *allowFetch;
        bool unicodeField;
        const char *caseFlag;
        int allow;
        int unicode;
    } cases[] = {{nullptr, "1", false, "-C0", 0, 0},
                 {"sensitive", "2", true, "-C0", 1, 1},
                 {"insensitive", nullptr, false, "-C1", 0, 0},
                 {"hybrid", "3", false, "-C2", 1, 0}};
    for (const Case &c : cases)
    {
        Error e;
        ServerHelper h(&e);
        // OutputStat chooses how to read a record by the command under way, so this must be set
        // before the record is handed over.
        h.command.Set("info");
        StrBufDict record;
        if (c.caseHandling) record.SetVar("caseHandling", StrRef(c.caseHandling));
        if (c.allowFetch) record.SetVar("allowFetch", StrRef(c.allowFetch));
        // The field's presence is what counts; its value is empty and unicode still becomes 1.
        if (c.unicodeField) record.SetVar("unicode", StrRef(""));
        h.OutputStat(&record);
        EXPECT_STREQ(h.caseFlag.Text(), c.caseFlag);
        EXPECT_EQ(h.allowFetch, c.allow);
        EXPECT_EQ(h.unicode, c.unicode);
    }
}

// OutputStat has no Error parameter, so a refused spec is kept in pending for the caller to pick
// up.
TEST_F(ServerHelperTest, RemoteSpecOutput)
{
    {
        Error e;
        ServerHelper h(&e);
        h.command.Set("remote-out");
        StrBufDict record;
        record.SetVar("RemoteID", StrRef("shared"));
        record.SetVar("Options", StrRef("unlocked"));
        record.SetVar("Description", StrRef("d"));
        record.SetVar("DepotMap0", StrRef("//one/main/... //one/main/..."));
        record.SetVar("DepotMap1", StrRef("//two/main/... //two/main/..."));
        h.OutputStat(&record);
        // The two map lines start in different depots, one and two, and a clone takes its files
        // from a single depot. Both lines are listed in the message.
        EXPECT_EQ(Fmt(h.pending), "Remote spec references multiple depots on the left hand side "
                                  "of map : \n//one/main/... //one/main/...\n"
                                  "//two/main/... //two/main/...");
        // The other fields are still read when the map is refused.
        EXPECT_STREQ(h.options.Text(), "unlocked");
    }
    {
        Error e;
        ServerHelper h(&e);
        h.command.Set("remote-out");
        StrBufDict record;
        record.SetVar("DepotMap0", StrRef("//.../x //x/..."));
        h.OutputStat(&record);
        EXPECT_EQ(Fmt(h.pending), "Remote clone spec invalid!");
    }
    {
        Error e;
        ServerHelper h(&e);
        h.command.Set("remote-out");
        StrBufDict record;
        // The path has a depot but no second name before the wildcard, so it cannot be assigned to
        // a stream. The map, the limits and the depot name are filled in all the same, as the
        // checks below show.
        record.SetVar("DepotMap0", StrRef("//one/... //one/..."));
        record.SetVar("ArchiveLimits0", StrRef("//one/... 2"));
        h.OutputStat(&record);
        EXPECT_NE(Fmt(h.pending).find("Remote map entry '//one/...' cannot be allocated"),
                  std::string::npos);
        EXPECT_EQ(h.depotMap.VarCount(), 1);
        EXPECT_EQ(h.archiveLimits.VarCount(), 1);
        EXPECT_STREQ(h.depot.Text(), "one");
    }
}

// While remotes are being listed, the two login texts raise the counter and are not passed on to
// the caller. Any other text goes through, and so does the password text under the info command.
// Four calls thus give two counted and two shown.
TEST_F(ServerHelperTest, LoginFailureTextsAreCountedNotShown)
{
    Error e;
    ServerHelper h(&e);
    struct Recorder : ClientUser
    {
        void OutputError(const char *text) override { seen.emplace_back(text); }
        std::vector<std::string> seen;
    } ui;
    // Texts that are not counted are passed on to this object, so it has to be set before the
    // first OutputError.
    h.caller = &ui;
    h.command.Set("remotes");
    h.OutputError("Quarnel password (ZVPASSWD) invalid or unset.");
    h.OutputError("Your session has expired, please login again.");
    h.OutputError("Something else.");
    h.command.Set("info");
    h.OutputError("Quarnel password (ZVPASSWD) invalid or unset.");
    EXPECT_EQ(h.loginFailures, 2);
    ASSERT_EQ(ui.seen.size(), 2u);
    EXPECT_EQ(ui.seen[0], "Something else.");
}

// A helper stands for a local directory or for a remote port, and the first one set decides. The
// second setter returns 0 and names the kind the helper already is; GetDvcsDir then stays empty on
// a remote one.
TEST_F(ServerHelperTest, PortAndDirectoryExcludeEachOther)
{
    Error e;
    ServerHelperApi local(&e);
    EXPECT_EQ(local.SetDvcsDir(PathOf("work/p").c_str(), &e), 1);
    EXPECT_EQ(local.SetPort("remote:1666", &e), 0);
    EXPECT_EQ(Fmt(e), "ServerHelperApi already refers to a local Quarnel Server.");

    Error e2;
    ServerHelperApi remote(&e2);
    EXPECT_EQ(remote.SetPort("remote:1666", &e2), 1);
    EXPECT_EQ(remote.SetDvcsDir("x", &e2), 0);
    EXPECT_EQ(Fmt(e2), "ServerHelperApi already refers to a remote Quarnel Server.");
    EXPECT_STREQ(remote.GetDvcsDir().Text(), "");
}

TEST_F(ServerHelperTest, ExistsNeitherMovesNorPersists)
{
    // Noted before the helper exists and compared after it is destroyed, so a directory change
    // during its life that is not undone shows up.
    std::string before = std::filesystem::current_path().string();
    RecordingUser ui;
    {
        Error e;
        ServerHelperApi local(&e);
        ASSERT_FALSE(e.Test());
        local.SetDvcsDir(PathOf("work/new/deeper").c_str(), &e);
        EXPECT_EQ(local.Exists(&ui, &e), 0);
        EXPECT_FALSE(e.Test()) << Fmt(e);
        // The missing directories have been created by now, but no database file may appear in
        // them: asking whether a tree exists must not start one.
        EXPECT_TRUE(std::filesystem::is_directory(PathOf("work/new/deeper")));
        EXPECT_FALSE(std::filesystem::exists(PathOf("work/new/deeper/db.check")));
        EXPECT_TRUE(ui.messages.empty());
        Error none;
        // Uses an Error of its own, so the expected failure does not mix with e, which had to stay
        // empty.
        EXPECT_EQ(local.GetClientApi(&none), nullptr);
        EXPECT_EQ(Fmt(none), "No server root found");
    }
    EXPECT_EQ(std::filesystem::current_path().string(), before);
    EXPECT_TRUE(FilesHolding("ZVCONFIG").empty());

    // An empty .zvroot directory is enough to count as an existing tree.
    std::filesystem::create_directories(PathOf("work/old/.zvroot"));
    Error e;
    ServerHelperApi local(&e);
    local.SetDvcsDir(PathOf("work/old").c_str(), &e);
    EXPECT_EQ(local.Exists(&ui, &e), 1);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "Nothing to do - existing dvcs tree at .zvroot");
    local.Helper()->SetQuiet();
    // Quiet mode drops the message and leaves the answer at 1; the count of messages stays where
    // it was.
    EXPECT_EQ(local.Exists(&ui, &e), 1);
    EXPECT_EQ(ui.messages.size(), 1u);
}

// A backslash in these names is part of the name and not the end of a folder. As no entry serves
// as an ignore file, zvignore.txt is appended to the list and used as the file.
TEST_F(ServerHelperTest, IgnoreListWithOnlyBackslashNames)
{
    SetVariable("ZVIGNORE", "a\\b;c\\d");
    Error e;
    ServerHelperApi local(&e);
    local.SetDvcsDir(PathOf("work/p").c_str(), &e);
    local.Exists(nullptr, &e);
    EXPECT_STREQ(local.Helper()->ignoreNames.Text(), "a\\b;c\\d;zvignore.txt");
    EXPECT_STREQ(local.Helper()->ignoreFile.Text(), "zvignore.txt");
}

TEST_F(ServerHelperTest, FailedInitCleansUp)
{
    FakeBin bin;
    bin.Add("zvd", false, "exit 1");
    struct Case
    {
        const char *user;
        int unicode;
        int names; // the names charset set with SetTrans; 0: none set
        // The option starts as -xn, gains an "e" when encoding has changed the user name, and an
        // "n" when unicode is 0. So "a.b" gives -xne with a%2Eb in unicode mode and -xnn with the
        // name untouched otherwise, and "ab" gives plain -xn.
        const char *option;
        const char *encoded;
    } cases[] = {{"a.b", 1, 0, "-xne", "a%2Eb"},
                 {"ab", 1, 0, "-xn", "ab"},
                 {"a.b", 0, 0, "-xnn", "a.b"},
                 // ISO 8859-1 e-acute, converted to UTF-8 before it is encoded.
                 {"\xe9", 1, 2, "-xne", "%C3%A9"}};
    // iconv is the oracle for the conversion of the last row.
    EXPECT_EQ(RunLine("printf '\\351' | iconv -f ISO-8859-1 -t UTF-8 | xxd -p"), "c3a9");
    int n = 0;
    for (const Case &c : cases)
    {
        // A directory per row gives each init a clean start, and as the path is part of the
        // expected log text, an earlier row's entry cannot match.
        std::string dir = PathOf("work/p" + std::to_string(n++));
        RecordingUser ui;
        Error e;
        ServerHelperApi local(&e);
        local.SetDvcsDir(dir.c_str(), &e);
        local.SetServerExecutable(bin.Path("zvd").c_str());
        local.SetUser(c.user);
        if (c.names) local.SetTrans(0, c.names, c.names, 0);
        // Init needs a place without a tree, and the remaining checks would be pointless if one
        // were found.
        ASSERT_EQ(local.Exists(&ui, &e), 0);
        // Set by hand because no remote has been asked here; init refuses to run without both
        // facts.
        local.Helper()->caseFlag.Set("-C0");
        local.Helper()->unicode = c.unicode;
        // The return value is 1 even though the server failed: init was carried out, and the
        // failure is told by e and by the InitFailed state.
        EXPECT_EQ(local.InitLocalServer(&ui, &e), 1);
        EXPECT_NE(Fmt(e).find("zvd server failed to initialize.  A 2015.1 or later zvd server\n"
                              "must be in your path and runable."),
                  std::string::npos);
        ASSERT_FALSE(ui.messages.empty());
        // The script prints nothing, so the helper has no server text to show and says so.
        EXPECT_EQ(ui.messages[0], "no error message");
        // Config file and server root are both taken back, which leaves the directory ready for
        // another try.
        EXPECT_FALSE(std::filesystem::exists(dir + "/zvconfig.txt"));
        EXPECT_FALSE(std::filesystem::exists(dir + "/.zvroot"));
        EXPECT_TRUE(local.Helper()->state & ServerHelper::InitFailed);
        std::string log = bin.Log();
        std::string expected = std::string("[-r]\n[") + dir + "/.zvroot]\n[" + c.option +
                               "]\n[-u]\n[" + c.encoded + "]\n[-C0]\n[-q]\n[-Joff]\n";
        EXPECT_NE(log.find(expected), std::string::npos) << log;
        Error again;
        // The failed state is final for this helper: a second call returns 0 at once and sets no
        // error, so callers must look at the state or use a new helper.
        EXPECT_EQ(local.InitLocalServer(&ui, &again), 0);
        EXPECT_FALSE(again.Test());
    }
}

// The facts are checked in a fixed order, case flag first and unicode second, so setting just the
// flag moves the refusal on to unicode.
TEST_F(ServerHelperTest, InitNeedsRemoteFacts)
{
    Error e;
    ServerHelperApi local(&e);
    local.SetDvcsDir(PathOf("work/p").c_str(), &e);
    EXPECT_EQ(local.InitLocalServer(nullptr, &e), 0);
    EXPECT_EQ(Fmt(e), "CaseFlag must be set to -C0 or -C1");
    Error e2;
    local.Helper()->caseFlag.Set("-C1");
    EXPECT_EQ(local.InitLocalServer(nullptr, &e2), 0);
    EXPECT_EQ(Fmt(e2), "Unicode must be set to 0 or 1");
    // A refusal over missing facts counts neither as done nor as failed, so the same helper can
    // still be initialised once they are set.
    EXPECT_EQ(local.Helper()->state & (ServerHelper::InitDone | ServerHelper::InitFailed), 0);
}

TEST_F(ServerHelperTest, CloneWithoutPreparedRemote)
{
    Error e;
    ServerHelperApi local(&e);
    EXPECT_EQ(local.CloneFromRemote(0, 0, nullptr, nullptr, &e), 0);
    // The reason is left in the helper's pending error, so a caller that gets 0 has to look there.
    EXPECT_EQ(Fmt(local.Helper()->pending), "No remote in cache");
}

} // namespace

} // namespace serverhelper_test

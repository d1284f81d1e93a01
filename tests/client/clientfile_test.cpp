// File receive services end to end: the Python test server prints depot
// files into local paths through client-OpenFile, client-WriteFile and
// client-CloseFile; the bytes are compared with cmp and digests with md5sum.

#include "client/clientfile.h"
#include "client/clientprogress.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientservice.h"
#include "client/clientsettings.h"
#include "clientserver_fixture.h"
#include "support/debug.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"
#include "tests/client/clientfile_fixture.h"

namespace clientfile_test
{

using ::testing::HasSubstr;

namespace
{

// Runs clients against a test server that has them open, write and close local files, and compares
// what lands on disk with independently made copies. FileServiceTest drives whole prints and
// gathers the user's events in ui; FileStepsTest builds on it and scripts the server's messages
// one by one as JSON; FileFromVarsTest needs no server and makes a file object from variables. A
// typical test sets variables and plants files, starts the server, runs a client, then checks the
// errors, the directory entries and the server's log.
std::string Text(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

// Names come in whatever order the directory yields them, so callers that expect several sort them
// or match without order. A directory that cannot be opened gives an empty list, just as an empty
// one does.
std::vector<std::string> Entries(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str()))
    {
        while (dirent *entry = ::readdir(d))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        ::closedir(d);
    }
    return names;
}

// Print makes a new Client per call, while ui lives as long as the test and gathers the events of
// all its prints. A test that counts errors per print has to clear ui.events first.
class FileServiceTest : public ClientServerTest
{
protected:
    // Runs "print -o local depotPath" on a fresh client with the file
    // services registered; the user's events are kept in ui.
    // False when the client could not connect because this build has no
    // TLS transport.
    bool Print(const std::string &local, const std::string &depotPath)
    {
        Client client;
        Error e;
        client.Init(&e);
        // Tested before the general check below, so that a build without TLS gives false to the
        // caller instead of recording a failure here.
        if (e.CheckIds(MsgRpc::TryingUseSSLWhenSSL)) return false;
        EXPECT_FALSE(e.Test()) << Text(e) << server->Log();
        // argv needs writable char pointers, so the arguments sit in named strings that stay alive
        // until Run has returned.
        std::string a0 = "-o", a1 = local, a2 = depotPath;
        char *argv[] = {a0.data(), a1.data(), a2.data()};
        client.SetArgv(3, argv);
        client.Run("print", &ui);
        // Overwritten by each Print, so it holds the error count of the last one, whereas ui keeps
        // the events of earlier prints too.
        errors = client.GetErrors();
        client.Final(&e);
        return true;
    }

    std::vector<std::string> Errors() const { return ui.With("error: "); }

    RecordingUser ui;
    int errors = 0;
};

// Contents that the transfer must keep exactly: empty, NUL bytes, CR LF in
// a text file, and more than one 65536-byte block.
struct Content
{
    // The members depot and bytes must describe the same content: the server sends the first, and
    // the test compares the result with the second.
    const char *name;
    const char *depot; // the depot entry, JSON
    std::string bytes;
};

std::vector<Content> Contents()
{
    // The length is given because the text holds NUL bytes, where a plain char pointer would end.
    // The 18 bytes are those of the hex string in the entry below.
    std::string binary("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\x00", 18);
    std::string large;
    // 12500 times 16 characters make 200000 bytes, which is three blocks of 65536 and a rest of
    // 3392, so both full blocks and a short last one are covered.
    for (int i = 0; i < 12500; ++i)
        large += "0123456789abcdef";
    return {
        {"empty.txt", R"({"text": ""})", ""},
        {"image.png", R"({"hex": "89504e470d0a1a0a0000000d49484452ff00", "type": "binary"})",
         binary},
        {"crlf.txt", R"({"text": "one\r\ntwo\r\n", "type": "text"})", "one\r\ntwo\r\n"},
        {"large.bin", R"({"text": "0123456789abcdef", "repeat": 12500, "type": "binary"})", large},
        {"large.txt", R"({"text": "0123456789abcdef", "repeat": 12500, "type": "text"})", large},
    };
}

std::string DepotJson()
{
    std::string json = "{";
    // A size above 1 means that an entry already follows the opening brace, so a comma is due.
    // Starting from "{" this gives no comma before the first entry.
    for (const Content &c : Contents())
        json += std::string(json.size() > 1 ? ", " : "") + "\"//depot/" + c.name + "\": " + c.depot;
    return json + "}";
}

TEST_F(FileServiceTest, PrintsFilesOfEveryShapeByteForByteOverTcpAndTls)
{
    // The two transports print into separate folders, "tcp" and "tls", so a file from the first
    // pass cannot stand in for one missing in the second.
    for (bool tls : {false, true})
    {
        SCOPED_TRACE(tls ? "tls" : "tcp");
        StartServer("{\"depot\": " + DepotJson() + "}", tls);
        // The trust entry holds the port and fingerprint of the running server, so it cannot be
        // written before StartServer.
        if (tls)
            WriteFile("home/trust", "127.0.0.1:" + std::to_string(server->Port()) +
                                        "=**++**:" + server->Fingerprint() + "\n");
        for (const Content &c : Contents())
        {
            SCOPED_TRACE(c.name);
            std::string out = PathOf(std::string(tls ? "tls/" : "tcp/") + c.name);
            // An assertion rather than an expectation: without a connection there is no file, and
            // the comparisons below would only add noise.
            ASSERT_TRUE(Print(out, std::string("//depot/") + c.name))
                << "no TLS transport in this build";
            EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(ui.events);
            // The expected copy goes to a folder of its own, since a file beside the printed one
            // would upset the entry count at the end of the pass.
            WriteFile(std::string("expected/") + c.name, c.bytes);
            EXPECT_TRUE(ClientFileTest::CmpEqual(out, PathOf(std::string("expected/") + c.name)));
            EXPECT_EQ(ClientFileTest::Md5sum(ClientFileTest::ReadBytes(out)),
                      ClientFileTest::Md5sum(c.bytes));
        }
        EXPECT_TRUE(LogLines("mismatch").empty()) << server->Log();
        // Nothing but the printed files is left beside them.
        EXPECT_EQ(Entries(PathOf(tls ? "tls" : "tcp")).size(), Contents().size());
        server->Stop();
    }
}

TEST_F(FileServiceTest, CorruptedTransferFailsLoudlyAndCommitsNothing)
{
    // Whether the data or the digest is damaged, the outcome has to be the same: an error for the
    // user, nothing committed and a declined acknowledgement.
    for (const char *kind : {"data", "digest"})
    {
        SCOPED_TRACE(kind);
        // Events of the first pass would still be in ui; with them the second pass would count
        // four errors instead of two.
        ui.events.clear();
        StartServer(R"({"depot": {"//depot/a.bin": {"hex": "00112233", "type": "binary"},
                                  "//depot/b.txt": {"text": "new\n"}},
                        "print": {"ack": {"confirm": "dm-Printed", "decline": "dm-Failed"}}})",
                    false, {"--corrupt", kind});
        std::string dir = std::string("corrupt-") + kind;
        // The first print meets no file and the second, after the WriteFile between them, meets an
        // existing one. The two leave different things behind on failure: nothing in the first
        // case, the old bytes in the second.
        Print(PathOf(dir + "/a.bin"), "//depot/a.bin");
        WriteFile(dir + "/b.txt", "old\n");
        Print(PathOf(dir + "/b.txt"), "//depot/b.txt");

        std::vector<std::string> errs = Errors();
        // Stops the test when the count is wrong, as errs[0] is read next.
        ASSERT_EQ(errs.size(), 2u) << ::testing::PrintToString(ui.events);
        EXPECT_THAT(errs[0], HasSubstr("a.bin corrupted during transfer (or bad on the server)"));
        // This is the count from the second Print alone, hence 1 although ui holds the errors of
        // both prints.
        EXPECT_EQ(errors, 1);
        // The new file is gone; the existing one keeps its bytes; no
        // temporary file is left beside it.
        EXPECT_EQ(ReadFile(dir + "/a.bin"), "<missing>");
        EXPECT_EQ(ReadFile(dir + "/b.txt"), "old\n");
        EXPECT_EQ(Entries(PathOf(dir)), std::vector<std::string>{"b.txt"});
        // The failure reaches the server as a declined acknowledgement.
        EXPECT_EQ(LogLines("declined").size(), 1u) << server->Log();
        EXPECT_EQ(LogLines("declined", 2).size(), 1u) << server->Log();
        server->Stop();
    }
}

// A server that goes away in the middle of a file: the command ends with
// the connection's error, and no partial file is left under the target's
// name or beside it, already while the Client lives on.
TEST_F(FileServiceTest, FileCutOffByADroppedConnectionIsGoneWhenTheCommandEnds)
{
    // The three cases differ in what has already happened when the connection goes: the file is
    // merely open, a new file holds some data, or data was received for a file that exists.
    struct Case
    {
        const char *what;
        const char *existing; // what the target holds before, or null
        int blocks;           // blocks of 1000 bytes before the drop
    } cases[] = {
        {"new file, dropped after the open", nullptr, 0},
        {"new file, dropped after a block", nullptr, 1},
        {"existing file, dropped after a block", "old\n", 1},
    };
    for (bool tls : {false, true})
    {
        SCOPED_TRACE(tls ? "tls" : "tcp");
        // How each transport reports a peer that went away.
        const std::string gone =
            tls ? "read: socket: SSL_read encountered an EOF." : "Partner exited unexpectedly.";
        for (const Case &c : cases)
        {
            SCOPED_TRACE(c.what);
            // The file has 5000 bytes (10 times 500) in blocks of 1000, so at most a fifth of it
            // has been sent when the server drops the connection.
            StartServer(R"({"blockSize": 1000, "print": {"dropAfter": )" +
                            std::to_string(c.blocks) + R"(},
                            "depot": {"//depot/a.bin": {"text": "0123456789", "repeat": 500,
                                                        "type": "binary"}}})",
                        tls);
            if (tls)
                WriteFile("home/trust", "127.0.0.1:" + std::to_string(server->Port()) +
                                            "=**++**:" + server->Fingerprint() + "\n");
            // The pointer difference is the index of the case, which works because c is a
            // reference into the array. Names such as "cut-tls-1" give each run its own folder,
            // free of leftovers from other runs.
            const std::string dir =
                std::string("cut-") + (tls ? "tls-" : "tcp-") + std::to_string(&c - cases);
            // The file "keep" makes the folder exist before the print, so the entry checks below
            // look at a real folder even when a new target is removed again.
            WriteFile(dir + "/keep", "");
            if (c.existing) WriteFile(dir + "/a.bin", c.existing);

            // A new user for each run, so that its messages and its finished count belong to this
            // run alone.
            RecordingUser cutUi;
            // The client is driven by hand instead of through Print, because the files have to be
            // checked after Run and before Final.
            Client client;
            Error e;
            client.Init(&e);
            ASSERT_FALSE(e.CheckIds(MsgRpc::TryingUseSSLWhenSSL))
                << "no TLS transport in this build";
            ASSERT_FALSE(e.Test()) << Text(e) << server->Log();
            std::string a0 = "-o", a1 = PathOf(dir + "/a.bin"), a2 = "//depot/a.bin";
            char *argv[] = {a0.data(), a1.data(), a2.data()};
            client.SetArgv(3, argv);
            client.Run("print", &cutUi);

            EXPECT_THAT(cutUi.With("message: "), ::testing::ElementsAre("message: " + gone))
                << ::testing::PrintToString(cutUi.events) << server->Log();
            // The drop must end the command exactly once: neither leave the user waiting nor
            // report the end twice.
            EXPECT_EQ(cutUi.finished, 1);
            // Sizes, not contents: a partial file is mostly zeros.
            const std::string left = ReadFile(dir + "/a.bin");
            if (c.existing)
            {
                EXPECT_EQ(left.size(), std::string(c.existing).size());
                EXPECT_TRUE(left == c.existing);
                EXPECT_THAT(Entries(PathOf(dir)), ::testing::UnorderedElementsAre("a.bin", "keep"));
            }
            else
            {
                EXPECT_TRUE(left == "<missing>") << left.size() << " bytes left";
                EXPECT_THAT(Entries(PathOf(dir)), ::testing::ElementsAre("keep"));
            }

            // The failure already shown to the user is given again by Final, as a count of 1 and
            // the same text.
            Error final;
            EXPECT_EQ(client.Final(&final), 1);
            EXPECT_EQ(Text(final), gone);
            EXPECT_EQ(LogLines("sending fault close").size(), 1u) << server->Log();
            server->Stop();
        }
    }
}

TEST_F(FileServiceTest, ExistingFileIsReplacedOnlyOnCommitAndAckCarriesTheFileTime)
{
    // The time in the depot entry is what the acknowledgement must carry back as "syncTime", so
    // the two numbers have to be kept equal.
    StartServer(R"({"depot": {"//depot/a.txt": {"text": "new\n", "time": 1600000000}},
                    "print": {"ack": {"confirm": "dm-Printed", "decline": "dm-Failed"}}})");
    WriteFile("ws/a.txt", "old\n");
    Print(PathOf("ws/a.txt"), "//depot/a.txt");
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(ui.events);
    EXPECT_EQ(ReadFile("ws/a.txt"), "new\n");
    EXPECT_EQ(Entries(PathOf("ws")), std::vector<std::string>{"a.txt"});
    std::vector<LoggedMessage> sent = Received();
    // The checks in the loop run only for a matching message, so without this flag the test would
    // pass when no acknowledgement arrived at all.
    bool acked = false;
    for (const LoggedMessage &m : sent)
        if (ValueOf(m, "func") == "dm-Printed")
        {
            acked = true;
            EXPECT_EQ(ValueOf(m, "syncTime"), "1600000000");
            EXPECT_EQ(ValueOf(m, "handle"), "print");
        }
    EXPECT_TRUE(acked) << server->Log();
    server->Stop();

    // Without "commit" the workspace file stays as it was and the
    // temporary file beside it disappears; a new file is removed.
    StartServer(R"({"depot": {"//depot/a.txt": {"text": "newer\n"}}, "print": {"commit": false}})");
    // The workspace file holds "new" from the first half and the depot now has "newer", so a
    // wrongly committed transfer would show in the content.
    Print(PathOf("ws/a.txt"), "//depot/a.txt");
    Print(PathOf("ws/fresh.txt"), "//depot/a.txt");
    EXPECT_EQ(ReadFile("ws/a.txt"), "new\n");
    // The list covers both prints: neither "fresh.txt" nor a temporary file may stand beside
    // "a.txt".
    EXPECT_EQ(Entries(PathOf("ws")), std::vector<std::string>{"a.txt"});
}

TEST_F(FileServiceTest, ServerNamedPathsOutsideTheRootsAreRefused)
{
    // Two places are permitted here, the client root and the temporary folder. Both temporary
    // variables point into the scratch directory, so the system's own temporary folder plays no
    // part.
    SetVariable("ZVCLIENTPATH", PathOf("root").c_str());
    SetVariable("TEMP", PathOf("tmp").c_str());
    SetVariable("TMPDIR", PathOf("tmp").c_str());
    WriteFile("root/keep", "");
    WriteFile("tmp/keep", "");
    WriteFile("outside/secret", "secret\n");
    // The link itself lies inside the root while its target lies outside, so a print that followed
    // it would overwrite the secret.
    ASSERT_TRUE(ClientFileTest::MakeLink(PathOf("outside/secret"), PathOf("root/link")));
    StartServer(R"({"depot": {"//depot/a.txt": {"text": "evil\n"}}})");

    // "root/../outside/b.txt" begins with the text of the root but leads out of it, so comparing
    // path prefixes would not be enough to refuse it. The ticket file is refused as well, and it
    // lies in neither permitted folder.
    struct Case
    {
        const char *what;
        std::string path;
        bool written;
    } cases[] = {
        {"inside the root", PathOf("root/sub/a.txt"), true},
        {"inside the temporary directory", PathOf("tmp/t1.tmp"), true},
        {"outside", PathOf("outside/a.txt"), false},
        {"parent component", PathOf("root/../outside/b.txt"), false},
        {"final link", PathOf("root/link"), false},
        {"ticket file", PathOf("home/tickets"), false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        ui.events.clear();
        Print(c.path, "//depot/a.txt");
        if (c.written)
        {
            EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(ui.events);
            // For "root/sub/a.txt" this also shows that a missing folder is created, as nothing
            // here makes "sub" beforehand.
            EXPECT_EQ(ClientFileTest::ReadBytes(c.path), "evil\n");
            continue;
        }
        std::vector<std::string> errs = Errors();
        ASSERT_EQ(errs.size(), 1u) << ::testing::PrintToString(ui.events);
        EXPECT_THAT(errs[0], HasSubstr("is not inside permitted filesystem path"));
    }
    // The link case must leave the target's bytes alone and the link in place; the listing after
    // that shows that "a.txt" and "b.txt" were not created outside.
    EXPECT_EQ(ReadFile("outside/secret"), "secret\n");
    EXPECT_TRUE(ClientFileTest::IsLink(PathOf("root/link")));
    EXPECT_EQ(Entries(PathOf("outside")), std::vector<std::string>{"secret"});
    EXPECT_EQ(ReadFile("home/tickets"), "<missing>");
}

// A client without a root that prints to a file of its own ("-o") lets the
// server write that file and no other: whatever else the server names is
// refused before anything is opened, with the path in the error, and what
// lies there keeps its bytes and its time. The test server's "deliverTo"
// sends each depot file where the case says instead.
TEST_F(FileServiceTest, APrintWithoutARootWritesOnlyItsOwnFile)
{
    // With no root set, the file given with "-o" is the one place where the server may write,
    // though a temporary folder is named below.
    SetVariable("ZVCLIENTPATH", nullptr);
    SetVariable("TEMP", PathOf("tmp").c_str());
    SetVariable("TMPDIR", PathOf("tmp").c_str());
    WriteFile("tmp/store/keep", "");
    WriteFile("outside/victim", "victim\n");
    WriteFile("outside/readonly", "readonly\n");
    ::chmod(PathOf("outside/readonly").c_str(), 0444);
    WriteFile("home/tickets", "tickets\n");
    WriteFile("home/trust", "trust\n");
    WriteFile("home/.duvadad/duvadad.log.config", "config\n");
    // Through this link "tmp/store/linked/victim" reads like a path below the own file's folder
    // but reaches "outside/victim".
    ASSERT_TRUE(ClientFileTest::MakeLink(PathOf("outside"), PathOf("tmp/store/linked")));
    // Each print in the test asks for this file; where the server then delivers is decided by the
    // case.
    const std::string own = PathOf("tmp/store/own.txt");

    struct Case
    {
        const char *what;
        std::string delivered; // where the server sends the file; empty: the own file
        const char *type;      // the type code sent
    } cases[] = {
        {"the own file", "", "0"},
        {"an absolute path elsewhere", PathOf("outside/victim"), "0"},
        {"a relative path", "victim", "0"},
        {"the temporary folder's parent", PathOf("tmp/x.txt"), "0"},
        {"beside the own file", PathOf("tmp/store/other.txt"), "0"},
        {"a linked folder on the way", PathOf("tmp/store/linked/victim"), "0"},
        {"the ticket file", PathOf("home/tickets"), "0"},
        {"the trust file", PathOf("home/trust"), "0"},
        {"a settings file", PathOf("home/.duvadad/duvadad.log.config"), "0"},
        {"a read-only file", PathOf("outside/readonly"), "0"},
        {"a link as the own file", "", "4"},
    };
    std::string depot = "{";
    std::string deliverTo = "{";
    // The index ties a case to its depot file: case 1 is "//depot/f1.txt" and is delivered to
    // "outside/victim". Cases without a delivery path, the first and the last, get no "deliverTo"
    // entry and go to the own file.
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        const std::string name = "//depot/f" + std::to_string(i) + ".txt";
        depot += std::string(i ? ", " : "") + JsonString(name) + ": {\"text\": \"evil\\n\", " +
                 "\"code\": " + JsonString(cases[i].type) + "}";
        if (!cases[i].delivered.empty())
            deliverTo += std::string(deliverTo.size() > 1 ? ", " : "") + JsonString(name) + ": " +
                         JsonString(cases[i].delivered);
    }
    StartServer("{\"depot\": " + depot + "}, \"print\": {\"deliverTo\": " + deliverTo + "}}}");

    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        ui.events.clear();
        ::unlink(own.c_str());
        Print(own, "//depot/f" + std::to_string(i) + ".txt");
        // Having the own path is not sufficient for success: the last case names it too, but with
        // type code "4", and must be refused like the rest.
        if (c.delivered.empty() && std::string(c.type) == "0")
        {
            EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(ui.events);
            EXPECT_EQ(ClientFileTest::ReadBytes(own), "evil\n");
            continue;
        }
        // The error has to name the path as the server sent it, so the relative case expects "File
        // victim" and not an absolute path.
        const std::string named = c.delivered.empty() ? own : c.delivered;
        std::vector<std::string> errs = Errors();
        ASSERT_EQ(errs.size(), 1u) << ::testing::PrintToString(ui.events);
        EXPECT_THAT(errs[0], HasSubstr("File " + named + " is not inside permitted filesystem"));
        // The own file was unlinked before this print, so finding it here would mean that the
        // refused transfer had still created or written it.
        EXPECT_FALSE(ClientFileTest::Exists(own));
    }
    EXPECT_EQ(ReadFile("outside/victim"), "victim\n");
    EXPECT_EQ(ReadFile("outside/readonly"), "readonly\n");
    EXPECT_EQ(ReadFile("home/tickets"), "tickets\n");
    EXPECT_EQ(ReadFile("home/trust"), "trust\n");
    EXPECT_EQ(ReadFile("home/.duvadad/duvadad.log.config"), "config\n");
    std::vector<std::string> outside = Entries(PathOf("outside"));
    // Sorted because Entries gives no fixed order, while the comparison below is between ordered
    // vectors.
    std::sort(outside.begin(), outside.end());
    EXPECT_EQ(outside, (std::vector<std::string>{"readonly", "victim"}));
    EXPECT_EQ(ReadFile("tmp/x.txt"), "<missing>");
    std::vector<std::string> store = Entries(PathOf("tmp/store"));
    std::sort(store.begin(), store.end());
    // The own file is missing from the list because it was unlinked before the last print, which
    // was refused. No temporary file and no "other.txt" may be left either.
    EXPECT_EQ(store, (std::vector<std::string>{"keep", "linked"}));
    EXPECT_FALSE(ClientFileTest::Exists("victim")); // relative to the working directory
}

// Without a root and without a file of its own, a command lets the server
// write nothing at all.
TEST_F(FileServiceTest, WithoutARootOrAnOwnFileNothingIsWritten)
{
    SetVariable("ZVCLIENTPATH", nullptr);
    SetVariable("TEMP", PathOf("tmp").c_str());
    SetVariable("TMPDIR", PathOf("tmp").c_str());
    WriteFile("tmp/keep", "");
    // Here the server starts the print by itself when it gets the command "thumb" and names a
    // target in the temporary folder. The same place is accepted in the test above that sets a
    // root, so the refusal comes from the missing root.
    StartServer(R"({"depot": {"//depot/a.txt": {"text": "evil\n"}}, "commands": {"thumb": [
        {"print": {"files": ["//depot/a.txt"], "to": ")" +
                PathOf("tmp/t1.tmp") + R"("}}]}})");
    // No SetArgv call follows, so the command has no "-o" file that could permit a write.
    Client client;
    Error e;
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    client.Run("thumb", &ui);
    client.Final(&e);
    std::vector<std::string> errs = Errors();
    ASSERT_EQ(errs.size(), 1u) << ::testing::PrintToString(ui.events);
    EXPECT_THAT(errs[0], HasSubstr("is not inside permitted filesystem path"));
    EXPECT_EQ(ReadFile("tmp/t1.tmp"), "<missing>");
}

// With server-named writes off (a client that keeps no workspace files), a
// command without a file of its own lets the server write nothing, though
// the environment names a client root and a temporary folder; a print to
// its own file still writes that file.
TEST_F(FileServiceTest, WithoutServerNamedWritesOnlyAPrintsOwnFileIsWritten)
{
    // Root and temporary folder are both set, as in the test where such paths are written. That
    // leaves the switch below as the reason for the refusals.
    SetVariable("ZVCLIENTPATH", PathOf("root").c_str());
    SetVariable("TEMP", PathOf("tmp").c_str());
    SetVariable("TMPDIR", PathOf("tmp").c_str());
    WriteFile("root/keep", "");
    WriteFile("tmp/keep", "");
    struct Case
    {
        const char *what;
        std::string to;
    } cases[] = {{"inside the root", PathOf("root/a.png")},
                 {"inside the temporary folder", PathOf("tmp/a.png")}};
    // Each case gets a command of its own, "cmd0" and "cmd1", because the target is fixed in the
    // server's scenario and not in the client's arguments.
    std::string commands;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        commands += std::string(i ? ", " : "") + "\"cmd" + std::to_string(i) +
                    "\": [{\"print\": {\"files\": [\"//depot/a.txt\"], \"handle\": \"h9\", " +
                    "\"to\": " + JsonString(cases[i].to) + "}}]";
    StartServer(R"({"depot": {"//depot/a.txt": {"text": "evil\n"}}, "commands": {)" + commands +
                "}}");
    // Process-wide: back on at the end of the test, whatever fails.
    struct WritesOff
    {
        // A guard object is used because a failing ASSERT returns from the test body at once; a
        // plain call at the end would be skipped and later tests would run with writes off.
        WritesOff() { ClientSettings::SetServerNamedWrites(false); }
        ~WritesOff() { ClientSettings::SetServerNamedWrites(true); }
    } writesOff;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
    {
        SCOPED_TRACE(cases[i].what);
        ui.events.clear();
        Client client;
        Error e;
        client.Init(&e);
        ASSERT_FALSE(e.Test()) << Text(e);
        // The command is run without arguments, so here too there is no file of its own that the
        // client would let through.
        client.Run(("cmd" + std::to_string(i)).c_str(), &ui);
        client.Final(&e);
        std::vector<std::string> errs = Errors();
        ASSERT_EQ(errs.size(), 1u) << ::testing::PrintToString(ui.events);
        EXPECT_THAT(errs[0], HasSubstr("File " + cases[i].to + " is not inside permitted"));
        EXPECT_FALSE(ClientFileTest::Exists(cases[i].to));
    }
    // The refusal of "cmd1" is still among the events and would make the check for no errors fail.
    ui.events.clear();
    Print(PathOf("tmp/own.txt"), "//depot/a.txt");
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(ui.events);
    EXPECT_EQ(ReadFile("tmp/own.txt"), "evil\n");
    // The root still holds what the test put there, so the refused "a.png" left no temporary file
    // behind in it.
    EXPECT_EQ(Entries(PathOf("root")), std::vector<std::string>{"keep"});
}

TEST_F(FileServiceTest, BadTypeCodeFailsTheFileFromLevel54Only)
{
    // The same code "05" is sent at both levels. At "53" the file is written as usual, and at "54"
    // the second digit is reported as bad and no file appears.
    struct Case
    {
        const char *level;
        bool written;
    } cases[] = {{"53", true}, {"54", false}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.level);
        ui.events.clear();
        StartServer(std::string(R"({"protocol": [["server2", ")") + c.level +
                    R"("]], "depot": {"//depot/a.txt": {"text": "x\n", "code": "05"}}})");
        // The level is part of the file name, so the file written in the first pass cannot be
        // mistaken for one in the second.
        std::string out = PathOf(std::string("level") + c.level + ".txt");
        Print(out, "//depot/a.txt");
        if (c.written)
        {
            EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(ui.events);
            EXPECT_EQ(ClientFileTest::ReadBytes(out), "x\n");
        }
        else
        {
            // The failure is shown, not dropped.
            ASSERT_EQ(Errors().size(), 1u) << ::testing::PrintToString(ui.events);
            EXPECT_THAT(Errors()[0], HasSubstr("Bad line ending flag (5) in filetype code: 05"));
            EXPECT_FALSE(ClientFileTest::Exists(out));
        }
        server->Stop();
    }
}

// The statistics call after release carries what the file services
// counted: a file when it is opened, its bytes as they arrive; with null sync
// nothing is written and the counters still count.
TEST_F(FileServiceTest, TransferCountersReachTheStatisticsCall)
{
    for (int nullSync : {0, 1})
    {
        SCOPED_TRACE(nullSync ? "null sync" : "writing");
        Tunables::Snapshot keep;
        if (nullSync) Debug::SetLevels("filesys.client.nullsync=1");
        // The file has 10 times 10000, so 100000 bytes, which is the byte count expected below.
        // The function name given as "clientStatsFunc" is the one the loop looks for among the
        // received messages.
        StartServer(R"({"protocol": [["server2", "33"], ["clientStatsFunc", "dm-Stats"]],
                        "depot": {"//depot/a.bin": {"text": "0123456789", "repeat": 10000,
                                                    "type": "binary"}}})");
        const std::string local = PathOf(nullSync ? "null.bin" : "counted.bin");
        Print(local, "//depot/a.bin");
        EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(ui.events);
        // Guards against passing without a statistics message, since the loop skips whatever has
        // another function name.
        bool found = false;
        for (const LoggedMessage &m : Received())
        {
            if (ValueOf(m, "func") != "dm-Stats") continue;
            found = true;
            EXPECT_EQ(ValueOf(m, "recvFileCount"), "1");
            EXPECT_EQ(ValueOf(m, "recvFileBytes"), "100000");
        }
        EXPECT_TRUE(found) << server->Log();
        // The counters are the same in both passes; the file on disk is what tells them apart.
        EXPECT_EQ(ClientFileTest::Exists(local), nullSync == 0);
        server->Stop();
    }
}

TEST_F(FileServiceTest, NullSyncWritesNothing)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("filesys.client.nullsync=1");
    StartServer(R"({"depot": {"//depot/a.txt": {"text": "x\n"}}})");
    Print(PathOf("null.txt"), "//depot/a.txt");
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(ui.events);
    EXPECT_FALSE(ClientFileTest::Exists(PathOf("null.txt")));
}

} // namespace

namespace
{

// The server's messages written out by hand, for the variables a depot
// print never sends.
class FileStepsTest : public FileServiceTest
{
protected:
    // The workspace "ws" is the client's root: without one the server may
    // name no file. A test may point the root elsewhere.
    void SetUp() override
    {
        FileServiceTest::SetUp();
        SetVariable("ZVCLIENTPATH", PathOf("ws").c_str());
    }
    // A scenario with one command "steps" made of these steps (JSON).
    void Serve(const std::string &steps)
    {
        StartServer("{\"commands\": {\"steps\": [" + steps + "]}}");
    }
    // The ASSERT in here ends this helper and not the calling test, so after a failed connection
    // the test goes on and its own checks fail too.
    void RunSteps()
    {
        Client client;
        Error e;
        client.Init(&e);
        ASSERT_FALSE(e.Test()) << server->Log();
        client.Run("steps", &ui);
        client.Final(&e);
    }
    // A message is a JSON list of name and value pairs. The text in extra is spliced in before the
    // closing bracket, so it has to start with a comma, as in: , ["noclobber", ""]. The path goes
    // in without escaping.
    static std::string Open(const std::string &path, const std::string &handle,
                            const std::string &extra = "")
    {
        return R"([["func", "client-OpenFile"], ["path", ")" + path + R"("], ["handle", ")" +
               handle + "\"]" + extra + "]";
    }
    // The data is placed in the JSON text as it stands, so the caller has to escape it: a line end
    // is passed as a backslash and an n, not as the character itself.
    static std::string Write(const std::string &handle, const std::string &data)
    {
        return R"([["func", "client-WriteFile"], ["handle", ")" + handle + R"("], ["data", ")" +
               data + "\"]]";
    }
    // With commit false the variable is left out altogether, rather than sent with a false value.
    static std::string Close(const std::string &handle, bool commit = true)
    {
        return R"([["func", "client-CloseFile"], ["handle", ")" + handle + "\"]" +
               (commit ? R"(, ["commit", ""])" : "") + "]";
    }
    // Besides the message, this step carries an object that names both replies, because which of
    // them comes depends on how the file fared.
    static std::string Ack(const std::string &handle)
    {
        return R"([["func", "client-Ack"], ["handle", ")" + handle +
               R"("], ["confirm", "dm-Yes"], ["decline", "dm-No"]], {"expect": ["dm-Yes", "dm-No"]})";
    }
    // rfind with position 0 matches only at the start of the name, so this is a prefix test. The
    // names keep the order in which Received lists the messages.
    std::vector<std::string> Calls(const std::string &prefix)
    {
        std::vector<std::string> calls;
        for (const LoggedMessage &m : Received())
            if (ValueOf(m, "func").rfind(prefix, 0) == 0) calls.push_back(ValueOf(m, "func"));
        return calls;
    }
};

// Four files pair a refusal with its counterpart: "noclobber" sent empty protects the writable
// file, while the value "false" does not; a digest that differs from the file on disk protects it,
// while a matching one allows the replacement.
TEST_F(FileStepsTest, NoclobberAndLocallyModifiedFilesAreNotReplaced)
{
    WriteFile("ws/writable.txt", "mine\n");
    WriteFile("ws/false.txt", "mine\n");
    WriteFile("ws/edited.txt", "edited locally\n");
    WriteFile("ws/same.txt", "as synced\n");
    // This is the digest of the content the server believes the client has. It is sent for both
    // "edited.txt" and "same.txt", and only the second still has that content.
    const std::string synced = ClientFileTest::Md5sum("as synced\n");
    Serve(Open(PathOf("ws/writable.txt"), "a", R"(, ["noclobber", ""])") + "," +
          Write("a", "theirs") + "," + Close("a") + "," +
          Open(PathOf("ws/false.txt"), "b", R"(, ["noclobber", "false"])") + "," +
          Write("b", "theirs") + "," + Close("b") + "," +
          Open(PathOf("ws/edited.txt"), "c",
               R"(, ["digestType", "md5"], ["digest", ")" + synced + "\"]") +
          "," + Write("c", "theirs") + "," + Close("c") + "," +
          Open(PathOf("ws/same.txt"), "d",
               R"(, ["digestType", "md5"], ["digest", ")" + synced + "\"]") +
          "," + Write("d", "theirs") + "," + Close("d"));
    RunSteps();
    EXPECT_THAT(Errors(), ::testing::ElementsAre(HasSubstr("Can't clobber writable file"),
                                                 HasSubstr("Can't update modified file")));
    EXPECT_EQ(ReadFile("ws/writable.txt"), "mine\n");
    EXPECT_EQ(ReadFile("ws/false.txt"), "theirs");
    EXPECT_EQ(ReadFile("ws/edited.txt"), "edited locally\n");
    EXPECT_EQ(ReadFile("ws/same.txt"), "theirs");
    // Exactly the four planted files remain, so neither the refused nor the committed transfers
    // left a temporary file.
    EXPECT_EQ(Entries(PathOf("ws")).size(), 4u);
}

// A command the server ends without closing its file: the file goes with
// the command's end, and the handle's name serves the next command.
TEST_F(FileStepsTest, FileLeftOpenAtReleaseIsGoneBeforeTheNextCommand)
{
    // One existing and one new target, because an unfinished transfer must leave the old bytes in
    // the first case and no file in the second. The new one also announces 100 bytes and gets 4,
    // so its size is still open.
    WriteFile("ws/old.txt", "old\n");
    Serve(Open(PathOf("ws/new.txt"), "a", R"(, ["fileSize", "100"])") + "," + Write("a", "part") +
          "," + Open(PathOf("ws/old.txt"), "b") + "," + Write("b", "part"));
    Client client;
    Error e;
    client.Init(&e);
    ASSERT_FALSE(e.Test()) << server->Log();
    client.Run("steps", &ui);
    // Read while the client is still alive and before Final, which shows that the end of the
    // command does the cleanup.
    EXPECT_EQ(ReadFile("ws/new.txt"), "<missing>");
    EXPECT_EQ(ReadFile("ws/old.txt"), "old\n");
    EXPECT_EQ(Entries(PathOf("ws")), std::vector<std::string>{"old.txt"});
    EXPECT_FALSE(client.Dropped());
    EXPECT_EQ(ui.finished, 1);

    // The same client runs the same steps, which open the handles "a" and "b" again. Had the first
    // run left them in use, the second would show an error.
    client.Run("steps", &ui);
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(ui.events);
    EXPECT_EQ(ui.finished, 2);
    EXPECT_EQ(Entries(PathOf("ws")), std::vector<std::string>{"old.txt"});
    // Files left open by the server do not count as errors of the client, so Final gives 0.
    EXPECT_EQ(client.Final(&e), 0) << Text(e);
}

// The first file fails and its acknowledgement is "dm-No". Next a failed file is closed without
// being acknowledged and "root/y" follows under the same handle: the reply must be "dm-Yes", so
// the old failure may not stick. A handle that was never opened is confirmed as well.
TEST_F(FileStepsTest, AckDeclinesAfterAFailedFileAndTheSyncHandleStartsClean)
{
    // Replaces the root "ws" from SetUp, and the temporary folder is the same place, so
    // "elsewhere" lies outside both.
    SetVariable("ZVCLIENTPATH", PathOf("root").c_str());
    SetVariable("TEMP", PathOf("root").c_str());
    SetVariable("TMPDIR", PathOf("root").c_str());
    WriteFile("root/keep", "");
    Serve(Open(PathOf("elsewhere/x"), "sync") + "," + Write("sync", "x") + "," + Close("sync") +
          "," + Ack("sync") + "," + Open(PathOf("elsewhere/x"), "sync") + "," + Close("sync") +
          "," + Open(PathOf("root/y"), "sync") + "," + Write("sync", "y") + "," + Close("sync") +
          "," + Ack("sync") + "," + Ack("never-opened"));
    RunSteps();
    EXPECT_EQ(Calls("dm-"), (std::vector<std::string>{"dm-No", "dm-Yes", "dm-Yes"}));
    EXPECT_EQ(ReadFile("root/y"), "y");
    EXPECT_EQ(ReadFile("elsewhere/x"), "<missing>");
}

// With type "4" the written data is the target of the link. "near" points to "keep" beside it and
// is made; "far" climbs out of the root and "abs" names an absolute path outside it, so both are
// refused although the links themselves would lie inside.
TEST_F(FileStepsTest, SymbolicLinksAreWrittenOnlyWhenTheirTargetIsPermitted)
{
    SetVariable("ZVCLIENTPATH", PathOf("root").c_str());
    SetVariable("TEMP", PathOf("root").c_str());
    SetVariable("TMPDIR", PathOf("root").c_str());
    WriteFile("root/keep", "");
    Serve(Open(PathOf("root/near"), "a", R"(, ["type", "4"])") + "," + Write("a", "keep") + "," +
          Close("a") + "," + Open(PathOf("root/far"), "b", R"(, ["type", "4"])") + "," +
          Write("b", "../../../etc/passwd") + "," + Close("b") + "," +
          Open(PathOf("root/abs"), "c", R"(, ["type", "4"])") + "," + Write("c", "/etc/passwd") +
          "," + Close("c"));
    RunSteps();
    EXPECT_TRUE(ClientFileTest::IsLink(PathOf("root/near")));
    // Exists uses lstat, so even a link that leads nowhere would be noticed here.
    EXPECT_FALSE(ClientFileTest::Exists(PathOf("root/far")));
    EXPECT_FALSE(ClientFileTest::Exists(PathOf("root/abs")));
    EXPECT_THAT(Errors(),
                ::testing::ElementsAre(HasSubstr("not inside permitted filesystem path"),
                                       HasSubstr("not inside permitted filesystem path")));
}

// Stands in for the user's diff and records what it is given: both contents and the flags in a
// single event, and the path of the first file for a later check.
class DiffingUser : public RecordingUser
{
public:
    using ClientUser::Diff;
    // In this test f1 is the received revision and f2 the workspace file, so the event lists the
    // depot text first. The contents must be read now, as the temporary file is gone by the time
    // the test checks it.
    void Diff(FileSys *f1, FileSys *f2, int doPage, char *flags, Error *e) override
    {
        StrBuf a, b;
        f1->ReadWhole(&a, e);
        f2->ReadWhole(&b, e);
        temporary = f1->Path()->Text();
        // Null flags are shown as "-", because appending a null char pointer to a string is
        // undefined.
        events.push_back(std::string("diff: ") + a.Text() + "|" + b.Text() + "|" +
                         (flags ? flags : "-"));
    }
    std::string temporary;
};

TEST_F(FileStepsTest, DiffReceivesTheRevisionIntoATemporaryFile)
{
    WriteFile("ws/a.txt", "mine\n");
    Serve(R"([["func", "client-OpenDiff"], ["path", ")" + PathOf("ws/a.txt") +
          R"("], ["handle", "d"], ["diffFlags", "c"]],)" + Write("d", "theirs\\n") +
          R"(, [["func", "client-CloseDiff"], ["handle", "d"]])");
    DiffingUser diffing;
    Client client;
    Error e;
    client.Init(&e);
    client.Run("steps", &diffing);
    client.Final(&e);
    // "theirs" before "mine" fixes the order of the two files, and "c" shows that the server's
    // "diffFlags" reached the user unchanged.
    EXPECT_THAT(diffing.With("diff: "), ::testing::ElementsAre("diff: theirs\n|mine\n|c"));
    // Checked first, because with an empty path the next check would pass without a diff having
    // taken place.
    EXPECT_FALSE(diffing.temporary.empty());
    EXPECT_FALSE(ClientFileTest::Exists(diffing.temporary));
    EXPECT_EQ(ReadFile("ws/a.txt"), "mine\n");
}

// The loop variable is unsigned so that a byte such as 0x89 gives the indexes 8 and 9; as a
// negative char its shift would index before the table.
std::string Hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes)
    {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

// An AppleSingle stream holding only a data fork.
std::string AppleSingle(const std::string &dataFork)
{
    // Writes the number with its most significant byte first: 5000, which is 0x1388, becomes 00 00
    // 13 88.
    auto u32 = [](uint32_t v)
    {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    // The fixed part takes 4 + 4 + 16 + 2 = 26 bytes; its last two say that one entry follows.
    std::string s = u32(0x00051600) + u32(0x00020000) + std::string(16, '\0') + '\0' + '\1';
    // The entry holds an id, the offset of the data and its length, 12 bytes in all. The size is
    // read before += extends s, so the offset is 26 + 12 = 38, just where the data fork is
    // appended.
    s += u32(1) + u32(static_cast<uint32_t>(s.size() + 12)) +
         u32(static_cast<uint32_t>(dataFork.size()));
    return s + dataFork;
}

// The announced "fileSize" is the size the file is given at once; the file
// is then cut back to what was written.  Classes whose bytes on disk differ
// from the bytes received (a gzip stream unpacked, an Apple stream split
// into forks) must still end up with exactly their content.
TEST_F(FileStepsTest, AnnouncedSizeNeverCutsWhatTheFileClassWrote)
{
    // Compressible, and larger than one file buffer once unpacked.
    std::string words;
    // A fixed seed gives the same text on each run. The arithmetic wraps at 32 bits, and the shift
    // by 22 leaves 10 bits, so the words run from word0 to word1023 at most and repeat often
    // enough to compress well.
    uint32_t seed = 1;
    while (words.size() < 300000)
    {
        seed = seed * 1103515245 + 12345;
        words += "word" + std::to_string(seed >> 22) + (seed & 0x100 ? "\n" : " ");
    }
    std::string gzipped = ClientFileTest::Gzip(words);
    // Gzip gives an empty string when the tool fails, which would otherwise turn up later as a
    // puzzling content mismatch.
    ASSERT_FALSE(gzipped.empty());
    // Makes sure that the test can tell the sizes apart: a file cut to the number of bytes
    // received would lose more than half of its content.
    ASSERT_LT(gzipped.size(), words.size() / 2);

    struct Case
    {
        const char *name;
        const char *type;
        std::string sent;
        std::string content;
        // The announced size is not tied to the bytes sent. The gzip cases announce the unpacked
        // size, the Apple cases the data fork (5000) or the whole stream (5038), and "short.bin"
        // announces 5000 for 1000 bytes, so that file must be cut back.
        size_t announced;
    } cases[] = {
        {"gzip-stream.bin", "101", gzipped, words, words.size()},
        {"gzip-stream.txt", "001", gzipped, words, words.size()},
        {"apple.bin", "D", AppleSingle(words.substr(0, 5000)), words.substr(0, 5000), 5000},
        {"apple-stream.bin", "D", AppleSingle(words.substr(0, 5000)), words.substr(0, 5000),
         AppleSingle(words.substr(0, 5000)).size()},
        {"short.bin", "1", words.substr(0, 1000), words.substr(0, 1000), 5000},
    };
    std::string steps;
    int handle = 0;
    for (const Case &c : cases)
    {
        std::string h = "h" + std::to_string(handle++);
        steps += std::string(steps.empty() ? "" : ",") +
                 Open(PathOf(std::string("ws/") + c.name), h,
                      R"(, ["type", ")" + std::string(c.type) + R"("], ["fileSize", ")" +
                          std::to_string(c.announced) + "\"]");
        // Sends the content in pieces of 60000 bytes, with substr clipping the last one. The bytes
        // go as hex, since compressed data cannot stand in a JSON string as it is.
        for (size_t at = 0; at < c.sent.size(); at += 60000)
            steps += R"(, [["func", "client-WriteFile"], ["handle", ")" + h +
                     R"("], ["data", {"hex": ")" + Hex(c.sent.substr(at, 60000)) + "\"}]]";
        steps += "," + Close(h);
    }
    Serve(steps);
    RunSteps();
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(ui.events);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The content is compared after unpacking or splitting, not the stream that was sent, and
        // the copy stays outside "ws" where the client writes.
        WriteFile(std::string("expected/") + c.name, c.content);
        EXPECT_TRUE(ClientFileTest::CmpEqual(PathOf(std::string("ws/") + c.name),
                                             PathOf(std::string("expected/") + c.name)));
    }
}

// A directory where the server names a file is reported and left as it
// was: making it "writable" would take away its search permission.
TEST_F(FileStepsTest, DirectoryInTheWayKeepsItsPermissions)
{
    // Writing the inner file also makes "ws/dir", the directory that stands where the server will
    // name a file.
    WriteFile("ws/dir/inner", "inner\n");
    // Sets a known mode, so that the comparison below does not depend on the umask of the process.
    ASSERT_EQ(::chmod(PathOf("ws/dir").c_str(), 0755), 0);
    Serve(Open(PathOf("ws/dir"), "a") + "," + Write("a", "x") + "," + Close("a"));
    RunSteps();
    EXPECT_THAT(Errors(), ::testing::ElementsAre(HasSubstr("Is a directory")));
    struct stat st;
    ASSERT_EQ(::stat(PathOf("ws/dir").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(ReadFile("ws/dir/inner"), "inner\n");
}

} // namespace

namespace
{

// The local-file helpers on a client whose received message is set by
// hand (no server involved).
class FileFromVarsTest : public ClientEnvTest
{
protected:
    // The base SetUp has to run first: it creates the scratch directory that PathOf needs and
    // removes these same three variables, so values set before it would be lost.
    void SetUp() override
    {
        ClientEnvTest::SetUp();
        SetVariable("ZVTICKETS", PathOf("home/tickets").c_str());
        SetVariable("ZVTRUST", PathOf("home/trust").c_str());
        SetVariable("ZVCLIENTPATH", scratch.c_str());
    }
    // Makes the variables the received message, then the file for them.
    std::unique_ptr<FileSys>
    Make(Client &client, const std::vector<std::pair<const char *, std::string>> &vars, Error *e)
    {
        for (const auto &[name, value] : vars)
            client.SetVar(name, StrRef(value.c_str()));
        client.LoopBack(e);
        // The unique_ptr takes over the raw pointer, and a null result becomes an empty pointer
        // that tests as false.
        return std::unique_ptr<FileSys>(ClientFileFromVars(&client, e));
    }
};

TEST_F(FileFromVarsTest, Utf8BomDecidesTheContentCharsetOfUtf8Files)
{
    struct Case
    {
        const char *type;
        const char *utf8bom; // null: not sent
        // Type "K" with "1" or "0" fixes the charset. An unknown value "x" or no value leaves it
        // to the class, and for type "0" the variable has no effect even when it is "1".
        int charset; // expected content charset, -1: what the class makes of the connection's
    } cases[] = {{"K", "1", 18}, {"K", "0", 1}, {"K", "x", -1}, {"K", nullptr, -1}, {"0", "1", -1}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + (c.utf8bom ? c.utf8bom : "-"));
        Client client;
        Error e;
        std::vector<std::pair<const char *, std::string>> vars = {{"path", PathOf("f.txt")},
                                                                  {"type", c.type}};
        if (c.utf8bom) vars.emplace_back("utf8bom", c.utf8bom);
        std::unique_ptr<FileSys> f = Make(client, vars, &e);
        ASSERT_TRUE(f);
        EXPECT_FALSE(e.Test());
        // A file of the same type, given the connection's charset but no "utf8bom", supplies the
        // expected value for the -1 cases, so no number has to be written down for them.
        std::unique_ptr<FileSys> plain(FileSys::Create(f->GetType()));
        plain->SetContentCharSet(client.ContentCharset());
        plain->Set(*f->Path());
        EXPECT_EQ(f->GetContentCharSet(), c.charset < 0 ? plain->GetContentCharSet() : c.charset);
    }
}

TEST_F(FileFromVarsTest, TicketFileAndBadTypesGiveNoFile)
{
    {
        Client client;
        Error e;
        // Refused even with no client path set; the refusal is reported,
        // which leaves e clean for the caller.
        EXPECT_FALSE(Make(client, {{"path", PathOf("home/tickets")}}, &e));
        EXPECT_FALSE(e.Test());
    }
    // The type "1011" gives a file at level 53. At 54 the result is null and the error is set, so
    // both are compared with the level.
    for (int level : {53, 54})
    {
        SCOPED_TRACE(level);
        Client client;
        client.SetServerProtocol(level);
        Error e;
        std::unique_ptr<FileSys> f =
            Make(client, {{"path", PathOf("g.txt")}, {"type", "1011"}}, &e);
        EXPECT_EQ(static_cast<bool>(f), level == 53);
        EXPECT_EQ(e.CheckId(MsgClient::BadFiletypeCode), level == 54);
    }
    {
        Client client;
        Error e;
        // Without a "path" there is no file either, but unlike for the ticket file the error is
        // handed to the caller in e.
        EXPECT_FALSE(Make(client, {{"type", "0"}}, &e));
        EXPECT_TRUE(e.CheckId(MsgSupp::RequiredParameterNotSet));
    }
}

} // namespace

namespace
{

class ProgressUser : public RecordingUser
{
public:
    // The description, the path the file is written to, is left out.
    ClientProgress *CreateProgress(int type, int64_t size) override
    {
        events.push_back("create " + std::to_string(type) + " " + std::to_string(size));
        return size < 1024 ? nullptr : new LoggedProgress(&events, nullptr, false);
    }
};

TEST_F(FileServiceTest, ReceivedFileReportsProgressInKilobytesAndEndsOnce)
{
    StartServer(R"({"depot": {"//depot/big.bin": {"text": "0123456789abcdef", "repeat": 12500,
                                                  "type": "binary"},
                              "//depot/small.bin": {"text": "tiny", "type": "binary"}},
                    "print": {"serverSize": true}})");
    // One user serves both clients, so the events of the large file come before those of the small
    // one in a single list.
    ProgressUser progressUi;
    for (const char *name : {"big.bin", "small.bin"})
    {
        Client client;
        Error e;
        client.Init(&e);
        std::string a0 = "-o", a1 = PathOf(name), a2 = std::string("//depot/") + name;
        char *argv[] = {a0.data(), a1.data(), a2.data()};
        client.SetArgv(3, argv);
        client.Run("print", &progressUi);
        client.Final(&e);
    }
    // 200000 bytes in blocks of 65536: the throttle holds the running
    // reports back, the final one carries the position and the end.
    std::vector<std::string> shown;
    // Messages and command ends are filtered out, which leaves the progress events in their order.
    for (const std::string &event : progressUi.events)
        if (event.rfind("info", 0) != 0 && event != "finished") shown.push_back(event);
    // Totals are whole kilobytes: 200000 / 1024 is 195.3 and is shown as 195. "small.bin" has 4
    // bytes and got no progress object, so its "create 2 4" is followed by nothing.
    EXPECT_THAT(shown, ::testing::ElementsAre("create 2 200000", "desc 3", "total 195",
                                              "update 195", "done 0", "create 2 4"));
}

} // namespace

} // namespace clientfile_test

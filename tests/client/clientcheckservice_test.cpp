// client-CheckFile end to end: the test server asks about workspace files
// and logs the "type" and "status" the client answers (or that it did not
// answer).  New files are typed from their content by the add-type table;
// known files are compared by the MD5 digest (md5sum computes the expected
// one); refusals reach the user and leave the server without an answer.

#include <sys/stat.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientsettings.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "tests/client/clientfile_fixture.h"

namespace clientcheckservice_test
{

using ClientFileTest::MakeDir;
using ClientFileTest::MakeLink;
using ClientFileTest::Md5sum;
using ClientFileTest::WriteBytes;
using ::testing::HasSubstr;

namespace
{

class CheckServiceTest : public ClientRootTest
{
public:
    // "type/status" of the answer, or "none".  The server announces the
    // extended-files level xfiles (none when empty).
    std::string Check(const std::string &path, const std::string &pairs,
                      const std::string &xfiles = "3")
    {
        std::string level = xfiles.empty() ? "" : R"(, ["xfiles", ")" + xfiles + R"("])";
        StartServer(R"({"protocol": [["server2", "45"])" + level +
                    R"(], "commands": {"add": [)"
                    R"([["func", "client-CheckFile"], ["path", )" +
                    JsonString(path) + R"(], ["confirm", "dm-Checked"])" + pairs + "]]}}");
        RunCommand("add");
        for (const LoggedMessage &m : Received())
            if (ValueOf(m, "func") == "dm-Checked")
                return ValueOf(m, "type") + "/" + ValueOf(m, "status");
        return "none";
    }
};

} // namespace

TEST_F(CheckServiceTest, NewAndKnownFiles)
{
    std::string text = root + "/a.txt";
    std::string binary = root + "/b.bin";
    WriteBytes(text, "hello\nworld\n");
    WriteBytes(binary, std::string("\x00\x01\x02\xff", 4));
    MakeDir(root + "/dir");
    struct Case
    {
        const char *name;
        std::string path;
        std::string pairs;
        std::string answer;
        const char *message;
    };
    const Case cases[] = {
        {"new text", text, "", "text/exists", nullptr},
        {"new text not bigger than announced", text, R"(, ["fileSize", "12"])", "text/exists",
         nullptr},
        {"new text bigger than announced", text, R"(, ["fileSize", "5"])", "ctext/exists", nullptr},
        {"forced type", text, R"(, ["forceType", "xtext"], ["fileSize", "5"])", "xtext/exists",
         nullptr},
        {"new binary", binary, "", "binary/exists", nullptr},
        {"directory refused", root + "/dir", "", "none", "dir - directory file can't be added."},
        {"known and unchanged", text,
         R"(, ["type", "text"], ["digest", ")" + Md5sum("hello\nworld\n") + R"("])", "text/same",
         nullptr},
        {"known and changed", text,
         R"(, ["type", "text"], ["digest", "00000000000000000000000000000000"])", "text/exists",
         nullptr},
        {"known and missing", root + "/gone.txt", R"(, ["type", "text"])", "text/missing", nullptr},
        {"digest check", text,
         R"(, ["type", "text"], ["digestType", "md5"], ["digest", ")" + Md5sum("hello\nworld\n") +
             R"("])",
         "text/same", nullptr},
        {"outside the root", scratch / "other.txt", R"(, ["type", "text"])", "text/missing",
         nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Check(c.path, c.pairs), c.answer) << Messages();
        if (c.message)
        {
            EXPECT_THAT(Messages(), HasSubstr(c.message));
        }
    }
}

TEST_F(CheckServiceTest, LinksOnThePathAreRefused)
{
    MakeDir(scratch / "elsewhere");
    WriteBytes(scratch / "elsewhere/f.txt", "f\n");
    MakeLink(scratch / "elsewhere", root + "/linked");
    std::string path = root + "/linked/f.txt";
    EXPECT_EQ(Check(path, R"(, ["checkLinks", )" + JsonString(root) + "]"), "none");
    EXPECT_THAT(Messages(), HasSubstr("symlink at '" + root + "/linked', file can't be added."));
}

TEST_F(CheckServiceTest, RevertMoveOntoADirectoryWithFiles)
{
    MakeDir(root + "/d");
    WriteBytes(root + "/d/x", "x");
    EXPECT_EQ(Check(root + "/d", R"(, ["revertmovecheck", "moved.txt"])"), "none");
    EXPECT_THAT(Messages(), HasSubstr("Can't revert moved file moved.txt"));
}

// The add-type table's actions 1 (assume the alternative and say so) and 2
// (the alternative replaces the type) at the levels where they apply, and
// the levels where the same files keep their own type.
TEST_F(CheckServiceTest, NewFilesTypedByTheServersLevel)
{
    std::string empty = root + "/empty.txt";
    std::string script = root + "/run.sh";
    std::string wide = root + "/wide.txt";
    WriteBytes(empty, "");
    WriteBytes(script, "#!/bin/sh\necho hi\n");
    ::chmod(script.c_str(), 0755);
    // UTF-16 with its byte order mark, as iconv writes it.
    std::string utf16;
    WriteBytes(scratch / "plain.txt", "hello\nworld\n");
    ASSERT_EQ(ClientFileTest::RunTool({"iconv", "-f", "UTF-8", "-t", "UTF-16"},
                                      scratch / "plain.txt", &utf16),
              0);
    WriteBytes(wide, utf16);
    struct Case
    {
        const char *name;
        std::string path;
        std::string pairs;
        const char *xfiles;
        const char *answer;
        const char *message; // null: none
    };
    const Case cases[] = {
        {"empty file", empty, "", "3", "text/exists", "empty.txt - empty, assuming text."},
        {"empty file, modified", empty, R"(, ["type2", "edited"])", "3", "text/exists",
         "empty.txt - empty, assuming text (edited)."},
        {"empty file, type named", empty, R"(, ["type3", "binary"])", "3", "text/exists",
         "empty.txt - empty, assuming binary."},
        {"empty file, forced", empty, R"(, ["forceType", "ktext"])", "3", "ktext/exists",
         "empty.txt - empty, assuming ktext."},
        {"missing file", root + "/gone.txt", "", "3", "text/exists",
         "gone.txt - missing, assuming text."},
        {"executable text, no level", script, "", "", "text/exists",
         "run.sh - using text instead of xtext"},
        {"executable text at level 3", script, "", "3", "xtext/exists", nullptr},
        {"UTF-16 at level 3", wide, "", "3", "binary/exists",
         "wide.txt - using binary instead of utf16"},
        {"UTF-16 at level 6", wide, "", "6", "utf16/exists", nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Check(c.path, c.pairs, c.xfiles), c.answer) << Messages();
        if (c.message)
            EXPECT_THAT(Messages(), HasSubstr(c.message));
        else
            EXPECT_THAT(Messages(), ::testing::Not(HasSubstr(" - ")));
    }
}

// A path the server could not have the client write is answered as for a
// file that is not there, whatever is there: outside the root, and with
// server-named writes off (a client that keeps no workspace files) any
// path at all.
TEST_F(CheckServiceTest, PathsTheServerMayNotWriteAreAnsweredAsAbsent)
{
    const std::string binary(std::string("\x00\x01\x02\xff", 4));
    const std::string outside = scratch / "outside.bin";
    const std::string inside = root + "/inside.bin";
    WriteBytes(outside, binary);
    WriteBytes(inside, binary);
    MakeDir(scratch / "elsewhere");
    MakeLink(scratch / "elsewhere", scratch / "linked");
    const std::string md5 =
        R"(, ["type", "binary"], ["digestType", "md5"], ["digest", ")" + Md5sum(binary) + R"("])";
    struct Case
    {
        const char *name;
        std::string path;
        std::string pairs;
        bool serverNamedWrites;
        const char *answer;
        const char *message; // null: none
    };
    const Case cases[] = {
        {"outside, its type asked", outside, "", true, "text/exists",
         "outside.bin - missing, assuming text."},
        {"outside, known", outside, R"(, ["type", "binary"])", true, "binary/missing", nullptr},
        {"outside, its digest compared", outside, md5, true, "binary/missing", nullptr},
        {"outside, a link on its path", scratch / "linked/f.bin",
         R"(, ["checkLinks", )" + JsonString(scratch.Path()) + "]", true, "text/exists",
         "f.bin - missing, assuming text."},
        {"inside, writes on", inside, "", true, "binary/exists", nullptr},
        {"inside, writes off, its type asked", inside, "", false, "text/exists",
         "inside.bin - missing, assuming text."},
        {"inside, writes off, its digest compared", inside, md5, false, "binary/missing", nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ClientSettings::SetServerNamedWrites(c.serverNamedWrites);
        const std::string answer = Check(c.path, c.pairs);
        ClientSettings::SetServerNamedWrites(true);
        EXPECT_EQ(answer, c.answer) << Messages();
        if (c.message)
            EXPECT_THAT(Messages(), HasSubstr(c.message));
        else
            EXPECT_THAT(Messages(), ::testing::Not(HasSubstr(" - ")));
    }
}

// A file the ignore files reject is refused without an answer, whatever
// "ignore" says; "client-Ack" answers a file they keep at once.
TEST_F(CheckServiceTest, IgnoredFiles)
{
    WriteBytes(root + "/.zvignore", "*.log\n");
    SetVariable("ZVIGNORE", ".zvignore");
    WriteBytes(root + "/build.log", "log\n");
    WriteBytes(root + "/keep.txt", "keep\n");
    for (const char *how : {"yes", "client-Ack"})
    {
        SCOPED_TRACE(how);
        std::string ignore = std::string(R"(, ["ignore", ")") + how + R"("])";
        EXPECT_EQ(Check(root + "/build.log", ignore), "none");
        EXPECT_THAT(Messages(), HasSubstr("build.log - ignored file can't be added."));
    }
    EXPECT_EQ(Check(root + "/keep.txt", R"(, ["ignore", "yes"])"), "text/exists");
    EXPECT_EQ(Check(root + "/keep.txt", R"(, ["ignore", "client-Ack"])"), "<absent>/<absent>");
    EXPECT_THAT(Messages(), ::testing::Not(HasSubstr("can't be added")));
}

} // namespace clientcheckservice_test

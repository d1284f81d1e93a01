// The file change services end to end: the Python test server sends
// client-DeleteFile, client-ChmodFile and client-MoveFile as a scenario
// gives them, and logs what the client answers.  Every case checks the
// workspace afterwards with lstat and the answers the server got; the
// paths that lead outside the client root (a ".." component, an absolute
// path elsewhere, a linked folder, a link as the file) must leave the files
// outside untouched.

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/client.h"
#include "clientserver_fixture.h"
#include "support/error.h"
#include "tests/client/clientfile_fixture.h"

namespace clientchangeservice_test
{

using ClientFileTest::Exists;
using ClientFileTest::MakeDir;
using ClientFileTest::MakeLink;
using ClientFileTest::ReadBytes;
using ClientFileTest::WriteBytes;
using ::testing::HasSubstr;

namespace
{

// Permission bits of the path itself, without following a link. The mask keeps real modes within 0
// to 0777, so -1 for a failed lstat cannot equal one of them.
int Mode(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return st.st_mode & 0777;
}

// Adds to the client root a sibling folder that the services must not reach, and a Run that plays
// messages to the client and collects its answers.
class ChangeServiceTest : public ClientRootTest
{
public:
    void SetUp() override
    {
        // The base set-up comes first, since the outside folder is made within the scratch area
        // that the base class provides.
        ClientRootTest::SetUp();
        MakeDir(outside);
    }

    // Runs "change" whose messages are the given JSON message lists; the
    // functions the client answered with, in order.
    std::vector<std::string> Run(const std::vector<std::string> &messages)
    {
        // The messages are joined with ", " into the JSON list of the one command "change", so the
        // server sends them in the order given.
        std::string steps;
        for (const std::string &m : messages)
            steps += (steps.empty() ? "" : ", ") + m;
        StartServer(R"({"commands": {"change": [)" + steps + "]}}");
        // The server must already be running with the scenario, and its log is read only after the
        // command has finished.
        RunCommand("change");
        std::vector<std::string> answers;
        for (const LoggedMessage &m : Received())
        {
            std::string func = ValueOf(m, "func");
            // rfind with position 0 is a prefix test: it accepts "dm-Yes" but not a name with
            // "dm-" further in. Other messages of the exchange are dropped.
            if (func.rfind("dm-", 0) == 0) answers.push_back(func);
        }
        return answers;
    }

    // Beside root, not below it, so "../outside" from the root leads here; scratch belongs to the
    // base class and is therefore constructed before this initialiser runs.
    std::string outside = scratch / "outside";
};

// Each pair is followed by a comma and "func" closes the list, so no comma is left over even with
// no pairs. One pair gives [["perms", "r"], ["func", "client-ChmodFile"]]. func goes in unescaped
// and must not contain quotes or backslashes.
std::string Message(const std::string &func, const std::vector<std::string> &pairs)
{
    std::string out = "[";
    for (const std::string &p : pairs)
        out += p + ", ";
    return out + R"(["func", ")" + func + R"("]])";
}

// Name and value both pass through JsonString, so every value travels as a string, numbers
// included: the type code 8 is sent as "8".
std::string Pair(const std::string &name, const std::string &value)
{
    return "[" + JsonString(name) + ", " + JsonString(value) + "]";
}

} // namespace

// Deletes: what stays, what the server hears, what the user is told.
TEST_F(ChangeServiceTest, DeleteFile)
{
    // One delete request and the state expected afterwards. The gone and kept lists start at the
    // scratch folder, unlike path, so that they can name files outside the root too.
    struct Case
    {
        const char *name;
        // Builds the files of the row on the running fixture just before the request, because the
        // folders are emptied between rows.
        std::function<void(ChangeServiceTest &)> setup;
        std::vector<std::string> pairs; // besides "path"
        std::string path;               // relative to the root
        std::vector<std::string> answers;
        std::vector<std::string> gone, kept; // relative to the scratch folder
        // Null is a check as well: the row then fails if any error or message event appears.
        const char *message;                 // in the user's events, or null
    };
    // Returns a set-up step instead of making the file at once, so the table can be built before
    // any row runs.
    auto file = [](const std::string &name, int mode = 0644)
    {
        // name and mode are captured by value because the step runs long after this call has
        // returned.
        return [name, mode](ChangeServiceTest &t)
        {
            std::string path = t.scratch / name;
            size_t slash = path.rfind('/');
            // The name is placed between single quotes for the shell, so it must not contain one
            // itself. A failed assertion leaves only this step, not the whole test.
            ASSERT_EQ(std::system(("mkdir -p '" + path.substr(0, slash) + "'").c_str()), 0);
            // The content is written before the mode is set, as a file already at 0444 could
            // refuse the write; the explicit chmod also makes the mode independent of the umask.
            WriteBytes(path, "content\n");
            ::chmod(path.c_str(), mode);
        };
    };
    // Shared by the rows so that an answer shows which way the request ended. In this table the
    // noclobber and digest refusals expect dm-No, while the paths leading outside the root expect
    // dm-Yes together with an error text.
    const std::vector<std::string> ack = {Pair("confirm", "dm-Yes"), Pair("decline", "dm-No"),
                                          Pair("handle", "h1")};
    const Case cases[] = {
        {"plain", file("root/a.txt"), ack, "a.txt", {"dm-Yes"}, {"root/a.txt"}, {}, nullptr},
        {"noclobber writable",
         file("root/a.txt"),
         [&]
         {
             // A copy is extended, so the extra pair does not leak into later rows that use ack.
             auto p = ack;
             p.push_back(Pair("noclobber", ""));
             return p;
         }(),
         "a.txt",
         {"dm-No"},
         {},
         {"root/a.txt"},
         "Can't clobber writable file"},
        {"noclobber read-only",
         file("root/a.txt", 0444),
         [&]
         {
             // The same request as the row before; only the file's mode, 0444 instead of 0644,
             // turns the refusal into a delete.
             auto p = ack;
             p.push_back(Pair("noclobber", ""));
             return p;
         }(),
         "a.txt",
         {"dm-Yes"},
         {"root/a.txt"},
         {},
         nullptr},
        {"digest differs",
         file("root/a.txt"),
         [&]
         {
             auto p = ack;
             p.push_back(Pair("digest", "00000000000000000000000000000000"));
             p.push_back(Pair("digestType", "md5"));
             return p;
         }(),
         "a.txt",
         {"dm-No"},
         {},
         {"root/a.txt"},
         "Can't delete modified file"},
        {"digest same (md5sum of content)",
         file("root/a.txt"),
         [&]
         {
             auto p = ack;
             // Computed from the same text that the file step writes; if one changes, the other
             // must change with it, or the row tests a modified file.
             p.push_back(Pair("digest", ClientFileTest::Md5sum("content\n")));
             p.push_back(Pair("digestType", "md5"));
             return p;
         }(),
         "a.txt",
         {"dm-Yes"},
         {"root/a.txt"},
         {},
         nullptr},
        {"rmdir false keeps folders",
         file("root/d/e/a.txt"),
         [&]
         {
             // Folder e is left empty by the delete and must still be there.
             auto p = ack;
             p.push_back(Pair("rmdir", "false"));
             return p;
         }(),
         "d/e/a.txt",
         {"dm-Yes"},
         {"root/d/e/a.txt"},
         {"root/d/e"},
         nullptr},
        {"rmdir stops at the root",
         file("root/d/e/a.txt"),
         [&]
         {
             // Removing a.txt empties e, and removing e empties d, so both go. The root is then
             // empty as well but has to stay.
             auto p = ack;
             p.push_back(Pair("rmdir", ""));
             return p;
         }(),
         "d/e/a.txt",
         {"dm-Yes"},
         {"root/d"},
         {"root"},
         nullptr},
        {"dot-dot component",
         file("outside/a.txt"),
         ack,
         "../outside/a.txt",
         {"dm-Yes"},
         {},
         {"outside/a.txt"},
         "is not inside permitted filesystem path"},
        {"absolute path outside",
         file("outside/a.txt"),
         ack,
         "",
         {"dm-Yes"},
         {},
         {"outside/a.txt"},
         "is not inside permitted filesystem path"},
        {"linked folder",
         [&](ChangeServiceTest &t)
         {
             // file(...) only returns the step, so the second pair of parentheses is what creates
             // the file.
             file("outside/a.txt")(t);
             // The text of "link/a.txt" stays below the root, so a check of the path's spelling
             // alone would let the delete through to outside/a.txt.
             MakeLink(t.outside, t.root + "/link");
         },
         ack,
         "link/a.txt",
         {"dm-Yes"},
         {},
         {"outside/a.txt", "root/link"},
         "is not inside permitted filesystem path"},
        {"link as the file goes, its target stays",
         [&](ChangeServiceTest &t)
         {
             // Here the link is the last component: deleting it touches only the root, which is
             // why this row succeeds while the linked folder is refused.
             file("outside/a.txt")(t);
             MakeLink(t.outside + "/a.txt", t.root + "/l.txt");
         },
         ack,
         "l.txt",
         {"dm-Yes"},
         {"root/l.txt"},
         {"outside/a.txt"},
         nullptr},
        {"a directory is left alone",
         file("root/d/a.txt"),
         ack,
         "d",
         {"dm-Yes"},
         {},
         {"root/d/a.txt"},
         nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        c.setup(*this);
        // The table is const, so the path is added to a copy.
        std::vector<std::string> pairs = c.pairs;
        // An empty path selects the absolute path of outside/a.txt; any other is appended to the
        // root, and "../outside/a.txt" therefore keeps its dots in the request.
        std::string path = c.path.empty() ? outside + "/a.txt" : root + "/" + c.path;
        pairs.push_back(Pair("path", path));
        // A failure marks "h1", so the client-Ack the delete finishes with
        // declines.
        std::vector<std::string> answers = Run({Message("client-DeleteFile", pairs)});
        EXPECT_EQ(answers, c.answers) << Messages() << server->Log();
        for (const auto &g : c.gone)
            EXPECT_FALSE(Exists(scratch / g)) << g;
        for (const auto &k : c.kept)
            EXPECT_TRUE(Exists(scratch / k)) << k;
        if (c.message)
            EXPECT_THAT(Messages(), HasSubstr(c.message));
        else
            EXPECT_TRUE(ui.With("error: ").empty() && ui.With("message: ").empty()) << Messages();
        // Rows reuse names such as root/a.txt, so leftovers would falsify the next one. Both
        // folders are made again because the set-up runs once per test, not per row; rm removes a
        // link without entering its target.
        std::string cmd =
            "rm -rf '" + root + "' '" + outside + "' && mkdir '" + root + "' '" + outside + "'";
        // Stops the whole test, since further rows in a half-emptied folder would prove nothing.
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
}

// Moves: the target, the source's folders and the refusals.
TEST_F(ChangeServiceTest, MoveFile)
{
    // One move request. The files come as plain names because no row needs a special mode or a
    // link.
    struct Case
    {
        const char *name;
        std::vector<std::string> files; // made under the scratch folder
        std::string from, to;           // relative to the root ("" + outside: outside)
        std::vector<std::string> extra;
        // Empty for a refused move: the request carries a confirm function but no decline, so a
        // refusal shows up as silence plus a message.
        std::vector<std::string> answers;
        std::vector<std::string> gone, kept;
        const char *message;
    };
    const Case cases[] = {
        {"rename into a new folder",
         {"root/a.txt"},
         "a.txt",
         "d/b.txt",
         {},
         {"dm-Moved"},
         {"root/a.txt"},
         {"root/d/b.txt"},
         nullptr},
        {"existing target refused",
         {"root/a.txt", "root/b.txt"},
         "a.txt",
         "b.txt",
         {},
         {},
         {},
         {"root/a.txt", "root/b.txt"},
         "can't overwrite existing file"},
        {"existing target with force",
         {"root/a.txt", "root/b.txt"},
         "a.txt",
         "b.txt",
         {Pair("force", "")},
         {"dm-Moved"},
         {"root/a.txt"},
         {"root/b.txt"},
         nullptr},
        {"missing source",
         {},
         "a.txt",
         "b.txt",
         {},
         {},
         {"root/b.txt"},
         {},
         "a.txt - file does not exist."},
        {"target outside the root",
         {"root/a.txt"},
         "a.txt",
         "../outside/b.txt",
         {},
         {},
         {"outside/b.txt"},
         {"root/a.txt"},
         "is not inside permitted filesystem path"},
        {"rmdir empties the source folder",
         {"root/d/a.txt"},
         "d/a.txt",
         "b.txt",
         {Pair("rmdir", "")},
         {"dm-Moved"},
         {"root/d"},
         {"root/b.txt"},
         nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const auto &f : c.files)
        {
            std::string path = scratch / f;
            ASSERT_EQ(std::system(("mkdir -p '" + path.substr(0, path.rfind('/')) + "'").c_str()),
                      0);
            // Each file holds its own scratch path as content, which lets a moved file be traced
            // back to its source.
            WriteBytes(path, f);
        }
        std::vector<std::string> pairs = c.extra;
        pairs.push_back(Pair("path", root + "/" + c.from));
        pairs.push_back(Pair("path2", root + "/" + c.to));
        pairs.push_back(Pair("confirm", "dm-Moved"));
        EXPECT_EQ(Run({Message("client-MoveFile", pairs)}), c.answers) << Messages();
        for (const auto &g : c.gone)
            EXPECT_FALSE(Exists(scratch / g)) << g;
        for (const auto &k : c.kept)
            EXPECT_TRUE(Exists(scratch / k)) << k;
        if (c.message)
        {
            EXPECT_THAT(Messages(), HasSubstr(c.message));
        }
        // Limited to confirmed moves of a single file, where the source is unambiguous: after
        // a.txt goes to d/b.txt, the target must read "root/a.txt". A refused row has no answer
        // and is passed over.
        if (c.files.size() == 1 && c.answers.size() == 1 && !c.kept.empty())
        {
            EXPECT_EQ(ReadBytes(scratch / c.kept.back()), c.files[0]);
        }
        // The forced move leaves root/b.txt behind, and the next row, with a missing source,
        // expects that very name to be absent.
        std::string cmd =
            "rm -rf '" + root + "' '" + outside + "' && mkdir '" + root + "' '" + outside + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
}

// Permissions: exactly "rw" makes a file writable, anything else read-only;
// a link is left alone, so its target outside the root keeps its mode.
TEST_F(ChangeServiceTest, ChmodFile)
{
    // The steps build on each other: the file starts at 0444 so that "rw" has a bit to set, and it
    // must be writable again before "RW" can show that it takes the bit away.
    std::string file = root + "/a.txt";
    WriteBytes(file, "a");
    ::chmod(file.c_str(), 0444);
    EXPECT_EQ(Run({Message("client-ChmodFile",
                           {Pair("path", file), Pair("perms", "rw"), Pair("confirm", "dm-Done")})}),
              std::vector<std::string>{"dm-Done"});
    // Only the owner's write bit is required here, whereas the read-only check masks 0222 and so
    // covers owner, group and others.
    EXPECT_TRUE(Mode(file) & 0200);
    Run({Message("client-ChmodFile", {Pair("path", file), Pair("perms", "RW")})});
    EXPECT_FALSE(Mode(file) & 0222);

    std::string target = outside + "/t.txt";
    WriteBytes(target, "t");
    ::chmod(target.c_str(), 0644);
    MakeLink(target, root + "/l.txt");
    Run({Message("client-ChmodFile", {Pair("path", root + "/l.txt"), Pair("perms", "r")})});
    // Had the link been followed, "r" would have cleared the write bits of 0644. The mode is read
    // from the target's own path, as Mode on the link would describe the link.
    EXPECT_EQ(Mode(target), 0644);
}

// Conversions against iconv; a text that cannot be converted leaves the
// file as it was and no temporary file beside it.
TEST_F(ChangeServiceTest, ConvertFile)
{
    // The charsets are named twice because the request and the iconv program are given different
    // spellings, such as "utf8" and "UTF-8".
    struct Case
    {
        const char *name;
        std::string bytes;
        const char *charset1, *charset2;
        const char *iconvFrom, *iconvTo; // null: the conversion fails
    };
    const Case cases[] = {
        {"latin-1 to utf8", "caf\xe9 na\xefve\n", "iso8859-1", "utf8", "ISO-8859-1", "UTF-8"},
        {"utf8 to latin-1", "caf\xc3\xa9\n", "utf8", "iso8859-1", "UTF-8", "ISO-8859-1"},
        {"euro sign has no latin-1 form", "5 \xe2\x82\xac\n", "utf8", "iso8859-1", nullptr,
         nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string file = root + "/t.txt";
        WriteBytes(file, c.bytes);
        // The original bytes remain the expectation for a row without iconv names, where the file
        // must come through unchanged.
        std::string expected = c.bytes;
        if (c.iconvFrom)
        {
            // iconv has to read the file before the client runs, because the client rewrites it in
            // place and the reference would otherwise be converted twice. For "caf\xc3\xa9" to
            // latin-1 the two bytes of the accented letter become the single byte e9.
            std::string command =
                std::string("iconv -f ") + c.iconvFrom + " -t " + c.iconvTo + " '" + file + "'";
            expected.clear();
            FILE *p = popen(command.c_str(), "r");
            char block[256];
            size_t n;
            // If popen fails, p is null and the loop is skipped; expected then stays empty and the
            // comparison below fails instead of passing unnoticed.
            while (p && (n = fread(block, 1, sizeof block, p)) > 0)
                expected.append(block, n);
            if (p) pclose(p);
        }
        // Type code 8: a unicode file, the kind whose content is converted.
        Run({Message("client-ConvertFile",
                     {Pair("path", file), Pair("perms", "rw"), Pair("type", "8"),
                      Pair("charset1", c.charset1), Pair("charset2", c.charset2)})});
        EXPECT_EQ(ReadBytes(file), expected);
        if (!c.iconvFrom)
        {
            EXPECT_THAT(Messages(), HasSubstr("Translation of " + file));
        }
        // -A also lists names that begin with a dot, so a hidden temporary file would show. The
        // rows share the name t.txt, which keeps the expected listing at one line.
        std::string out;
        FILE *p = popen(("ls -A '" + root + "'").c_str(), "r");
        char block[256];
        size_t n;
        while (p && (n = fread(block, 1, sizeof block, p)) > 0)
            out.append(block, n);
        if (p) pclose(p);
        EXPECT_EQ(out, "t.txt\n");
    }
    // A missing source must be reported as a failed open.
    Run({Message("client-ConvertFile", {Pair("path", root + "/none.txt"), Pair("perms", "rw"),
                                        Pair("charset1", "utf8"), Pair("charset2", "iso8859-1")})});
    EXPECT_THAT(Messages(), HasSubstr("Error opening file."));
}

} // namespace clientchangeservice_test

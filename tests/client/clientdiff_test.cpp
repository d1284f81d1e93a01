// The console user's Diff: the built-in difference checked with GNU patch
// (applied to the first file it must give the second) and, for the normal
// style, its changed-line count against GNU diff --minimal; charsets
// against iconv; the user's diff and pager programs through stand-ins
// that log what they were started as.

#include "client/clientdiff.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/clientuser.h"
#include "fakebin_fixture.h"
#include "support/charsetapi.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/filesys.h"

namespace clientdiff_test
{

namespace
{

class CapturingConsole : public ClientUserConsole
{
public:
    void Write(int stream, const char *data, int length) override
    {
        (stream == 2 ? err : out).append(data, static_cast<size_t>(length));
    }
    void Flush(int) override {}
    std::string out, err;
};

std::string Formatted(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

// Standard output of a shell command (the oracles), and its exit status.
std::string Shell(const std::string &command, int *status = nullptr)
{
    std::string output;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return "<popen failed>";
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof(block), p)) > 0)
        output.append(block, n);
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}

std::string Quoted(const std::string &path)
{
    return "'" + path + "'";
}

class ClientDiffTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/clientdiff.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        user.SetConsole(&console);
        user.SetEnviro(&env);
        // No tool of the developer's own takes part.
        for (const char *name : {"ZVDIFF", "DIFF", "ZVDIFFUNICODE", "ZVPAGER", "PAGER"})
            env.Override(name, "");
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string Write(const std::string &name, const std::string &bytes)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::unique_ptr<FileSys> File(const std::string &path, unsigned type, int charset = 0)
    {
        std::unique_ptr<FileSys> f(FileSys::Create(type));
        f->Set(StrRef(path.c_str()));
        f->SetContentCharSet(charset);
        return f;
    }
    // Files in the private temporary folder that a diff left behind.
    size_t TemporaryFiles()
    {
        std::unique_ptr<FileSys> probe(FileSys::Create(FTY_BINARY));
        probe->MakeTempPath();
        const std::filesystem::path folder =
            std::filesystem::path(probe->Path()->Text()).parent_path();
        size_t n = 0;
        std::error_code ignored;
        for (auto it = std::filesystem::directory_iterator(folder, ignored);
             it != std::filesystem::directory_iterator(); ++it)
            ++n;
        return n;
    }

    FakeBin bin;
    Environment env;
    CapturingConsole console;
    ClientUser user;
    std::string dir;
};

struct TextPair
{
    const char *what;
    std::string a, b;
};

const TextPair pairs[] = {
    {"one line changed", "a\nb\nc\nd\ne\n", "a\nb\nC\nd\ne\n"},
    {"lines added at the start", "x\ny\n", "new1\nnew2\nx\ny\n"},
    {"lines removed at the end", "1\n2\n3\n4\n", "1\n2\n"},
    {"no newline at the end", "p\nq\nr", "p\nQ\nr"},
    {"newline added at the end", "p\nq", "p\nq\n"},
    {"empty against text", "", "only\nlines\n"},
    {"text against empty", "gone\n", ""},
    {"far apart", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n15\n16\n",
     "1\nTWO\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\nFIFTEEN\n16\n"},
};

// Applies ours to a with GNU patch; what comes out.
std::string Patched(const std::string &dir, const std::string &a, const std::string &ours,
                    const std::string &style)
{
    std::string headers;
    if (style == "u") headers = "--- a\n+++ b\n";
    if (style == "c") headers = "*** a\n--- b\n";
    const std::string patchFile = dir + "/ours.patch";
    std::ofstream(patchFile, std::ios::binary) << headers << ours;
    const std::string result = dir + "/patched";
    std::filesystem::remove(result);
    int status = 0;
    Shell("patch -s -o " + Quoted(result) + " " + Quoted(a) + " " + Quoted(patchFile) + " 2>&1",
          &status);
    std::ifstream in(result, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return status == 0 ? text.str() : "<patch failed>";
}

} // namespace

// The built-in difference, to a file and to the console, in the normal,
// context and unified styles: GNU patch turns the first file into the
// second with it, equal files give nothing (as GNU diff does), and the
// normal style changes as many lines as GNU diff --minimal.
TEST_F(ClientDiffTest, BuiltInDifferenceAppliesWithPatch)
{
    for (const TextPair &pair : pairs)
    {
        for (const char *style : {"", "u", "c"})
        {
            SCOPED_TRACE(std::string(pair.what) + " style '" + style + "'");
            const std::string a = Write("a", pair.a), b = Write("b", pair.b);
            auto f1 = File(a, FTY_TEXT), f2 = File(b, FTY_TEXT);
            auto out = File(dir + "/out", FTY_TEXT);
            std::vector<char> flags(style, style + std::strlen(style) + 1);
            Error e;
            user.Diff(f1.get(), f2.get(), out.get(), 0, flags.data(), &e);
            ASSERT_FALSE(e.Test()) << Formatted(e);
            const std::string ours = Read(dir + "/out");
            EXPECT_EQ(Patched(dir, a, ours, style), pair.b) << ours;

            console.out.clear();
            user.Diff(f1.get(), f2.get(), 0, flags.data(), &e);
            EXPECT_EQ(console.out, ours);

            if (!*style)
            {
                const std::string gnu = Shell("diff --minimal " + Quoted(a) + " " + Quoted(b));
                auto changed = [](const std::string &text)
                {
                    int n = 0;
                    std::istringstream lines(text);
                    for (std::string line; std::getline(lines, line);)
                        n += !line.empty() && (line[0] == '<' || line[0] == '>');
                    return n;
                };
                EXPECT_EQ(changed(ours), changed(gnu)) << ours << "---\n" << gnu;
            }
        }
    }

    const std::string same = Write("same", "x\ny\n"), copy = Write("copy", "x\ny\n");
    auto f1 = File(same, FTY_TEXT), f2 = File(copy, FTY_TEXT);
    console.out.clear();
    Error e;
    char unified[] = "u";
    user.Diff(f1.get(), f2.get(), 0, unified, &e);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(Shell("diff " + Quoted(same) + " " + Quoted(copy)), "");
}

// Files that are not both text are only compared.
TEST_F(ClientDiffTest, BinaryFilesAreOnlyCompared)
{
    const std::string one = Write("one", std::string("\x00\x01\x02", 3));
    const std::string two = Write("two", std::string("\x00\x01\x03", 3));
    const std::string three = Write("three", std::string("\x00\x01\x02", 3));
    struct Case
    {
        std::string first, second;
        unsigned type1, type2;
        const char *printed;
    } cases[] = {
        {one, two, FTY_BINARY, FTY_BINARY, "(... files differ ...)\n"},
        {one, three, FTY_BINARY, FTY_BINARY, ""},
        {one, two, FTY_TEXT, FTY_BINARY, "(... files differ ...)\n"},
        {one, two, FTY_BINARY, FTY_UNICODE, "(... files differ ...)\n"},
    };
    for (const Case &c : cases)
    {
        auto f1 = File(c.first, c.type1), f2 = File(c.second, c.type2);
        console.out.clear();
        Error e;
        user.Diff(f1.get(), f2.get(), 0, nullptr, &e);
        EXPECT_FALSE(e.Test()) << Formatted(e);
        EXPECT_EQ(console.out, c.printed);
        auto out = File(dir + "/out", FTY_BINARY);
        std::filesystem::remove(dir + "/out");
        user.Diff(f1.get(), f2.get(), out.get(), 0, nullptr, &e);
        EXPECT_EQ(Read(dir + "/out"), c.printed);
        EXPECT_EQ(std::string(c.printed).size(), *c.printed ? 23u : 0u);
    }
}

// The user's diff program gets the option text and the two files, each as
// one argument; a Unicode file goes to the Unicode diff program, told the
// charset; with paging, the program's output is piped into the pager.
TEST_F(ClientDiffTest, TheUsersDiffProgramAndPager)
{
    bin.Add("mydiff", false, "echo 'the difference'");
    bin.Add("udiff");
    bin.AddRaw("mypager", "cat > \"$FAKEBIN_LOG.pager\"");
    const std::string a = Write("left side", "a\n"), b = Write("right;$(x)", "b\n");
    const std::string files = "[" + a + "]\n[" + b + "]\n";
    struct Case
    {
        const char *zvdiff, *diff, *unicodeDiff, *flags;
        unsigned type;
        int charset;
        std::string log;
    } cases[] = {
        {"mydiff", "udiff", "udiff", "u", FTY_TEXT, 0, "mydiff\n[-u]\n" + files},
        {"", "mydiff -q", "", "", FTY_TEXT, 0, "mydiff\n[-q]\n" + files},
        {"mydiff", "", "udiff", "c5", FTY_UNICODE, 1, "udiff\n[-c5]\n[utf8]\n" + files},
        {"mydiff", "", "udiff", "", FTY_UTF16, 0, "udiff\n[none]\n" + files},
        {"mydiff", "", "", "", FTY_UNICODE, 1, "mydiff\n" + files},
    };
    for (const Case &c : cases)
    {
        env.Override("ZVDIFF", c.zvdiff);
        env.Override("DIFF", c.diff);
        env.Override("ZVDIFFUNICODE", c.unicodeDiff);
        auto f1 = File(a, c.type, c.charset), f2 = File(b, c.type, c.charset);
        std::vector<char> flags(c.flags, c.flags + std::strlen(c.flags) + 1);
        bin.ClearLog();
        Error e;
        user.Diff(f1.get(), f2.get(), 0, flags.data(), &e);
        EXPECT_FALSE(e.Test()) << Formatted(e);
        EXPECT_EQ(bin.Log(), c.log) << c.zvdiff << "/" << c.diff;
    }

    // Paging: the pager reads what the program wrote; without paging asked
    // for it is not started.
    env.Override("ZVDIFF", "mydiff");
    env.Override("DIFF", "");
    env.Override("ZVDIFFUNICODE", "");
    env.Override("ZVPAGER", "mypager");
    auto f1 = File(a, FTY_TEXT), f2 = File(b, FTY_TEXT);
    const std::string pagerLog = bin.Dir() + "/log.pager";
    Error e;
    user.Diff(f1.get(), f2.get(), 1, nullptr, &e);
    EXPECT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(Read(pagerLog), "the difference\n");
    std::filesystem::remove(pagerLog);
    user.Diff(f1.get(), f2.get(), 0, nullptr, &e);
    EXPECT_FALSE(std::filesystem::exists(pagerLog));

    env.Override("ZVDIFF", "no-such-diff-program");
    Error failed;
    user.Diff(f1.get(), f2.get(), 0, nullptr, &failed);
    EXPECT_NE(Formatted(failed).find("Execution Failed: no-such-diff-program"), std::string::npos)
        << Formatted(failed);
}

// The built-in difference through the pager: the pager gets a temporary
// file holding exactly what the console would have shown, and the file is
// gone afterwards.
TEST_F(ClientDiffTest, BuiltInDifferenceThroughThePager)
{
    bin.Add("mypager", false, "cat \"$1\" > \"$FAKEBIN_LOG.pager\"");
    env.Override("PAGER", "mypager");
    const std::string a = Write("a", pairs[0].a), b = Write("b", pairs[0].b);
    auto f1 = File(a, FTY_TEXT), f2 = File(b, FTY_TEXT);
    char flags[] = "u";
    Error e;
    user.Diff(f1.get(), f2.get(), 0, flags, &e);
    const std::string shown = console.out;
    ASSERT_NE(shown, "");
    console.out.clear();
    const size_t before = TemporaryFiles();
    user.Diff(f1.get(), f2.get(), 1, flags, &e);
    EXPECT_FALSE(e.Test()) << Formatted(e);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(Read(bin.Dir() + "/log.pager"), shown);
    const std::string log = bin.Log();
    ASSERT_EQ(log.rfind("mypager\n[", 0), 0u) << log;
    const std::string paged = log.substr(9, log.size() - 11);
    EXPECT_FALSE(std::filesystem::exists(paged)) << paged;
    EXPECT_EQ(TemporaryFiles(), before);
}

// Unicode files in another charset are compared as UTF-8 (checked with
// iconv and patch); UTF-8 files shown in another output charset come out
// converted (checked with iconv).
TEST_F(ClientDiffTest, UnicodeFilesAcrossCharsets)
{
    const int winansi = CharSetApi::Lookup("winansi");
    ASSERT_GT(winansi, 1);
    const std::string a = Write("a1252", "caf\xe9\nna\xefve\nsame\n");
    const std::string b = Write("b1252", "caf\xe9\nna\xefvet\xe9\nsame\n");
    auto f1 = File(a, FTY_UNICODE, winansi), f2 = File(b, FTY_UNICODE, winansi);
    user.SetOutputCharset(1);
    char unified[] = "u";
    Error e;
    user.Diff(f1.get(), f2.get(), 0, unified, &e);
    ASSERT_FALSE(e.Test()) << Formatted(e);
    const std::string ours = console.out;
    EXPECT_NE(ours.find("+na\xc3\xafvet\xc3\xa9"), std::string::npos) << ours;
    const std::string a8 = dir + "/a8", b8 = dir + "/b8";
    Shell("iconv -f CP1252 -t UTF-8 " + Quoted(a) + " > " + Quoted(a8));
    Shell("iconv -f CP1252 -t UTF-8 " + Quoted(b) + " > " + Quoted(b8));
    EXPECT_EQ(Patched(dir, a8, ours, "u"), Read(b8));

    // The same files in UTF-8, shown in UTF-8 and in code page 1252.
    auto u1 = File(a8, FTY_UNICODE, 1), u2 = File(b8, FTY_UNICODE, 1);
    console.out.clear();
    user.Diff(u1.get(), u2.get(), 0, unified, &e);
    const std::string utf8 = console.out;
    EXPECT_EQ(utf8, ours);
    ClientUser shown;
    CapturingConsole other;
    shown.SetConsole(&other);
    shown.SetEnviro(&env);
    shown.SetOutputCharset(winansi);
    shown.Diff(u1.get(), u2.get(), 0, unified, &e);
    EXPECT_FALSE(e.Test()) << Formatted(e);
    const std::string converted = Write("converted", other.out);
    EXPECT_EQ(Shell("iconv -f CP1252 -t UTF-8 " + Quoted(converted)), utf8);
    EXPECT_NE(other.out, utf8);
}

// A side that cannot be read: with the unified style the other side shows as
// deleted whole and the failure is reported; other styles show nothing.
TEST_F(ClientDiffTest, UnreadableSide)
{
    const std::string a = Write("a", "one\ntwo\n");
    auto f1 = File(a, FTY_TEXT), f2 = File(dir + "/missing", FTY_TEXT);
    char unified[] = "u";
    Error e;
    user.Diff(f1.get(), f2.get(), 0, unified, &e);
    EXPECT_TRUE(e.Test());
    EXPECT_EQ(console.out, "@@ -1,2 +1,0 @@\n-one\n-two\n");
    console.out.clear();
    Error normal;
    user.Diff(f1.get(), f2.get(), 0, nullptr, &normal);
    EXPECT_TRUE(normal.Test());
    EXPECT_EQ(console.out, "");
}

} // namespace clientdiff_test

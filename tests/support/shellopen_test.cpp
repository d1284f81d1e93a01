// ShellOpen: only http and https addresses reach xdg-open, as
// one argument and without a shell.  No browser is opened: the tests that
// let an address through put a fake xdg-open first on PATH.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/shellopen.h"

namespace shellopen_test
{

namespace
{

// Checks which texts IsShellOpenAddress accepts and what ShellOpen then hands to xdg-open. One
// table of addresses serves two tests: the first compares the answer for each row, and a later one
// gives the refused rows to ShellOpen and expects that nothing was run. The fixture puts a
// temporary directory first on PATH, and WriteFake places a script there that appends its
// arguments to a file, which Recorded reads back.
struct AddressCase
{
    const char *text;
    bool accepted;
};

const AddressCase addressCases[] = {
    {"http://example.invalid/", true},
    {"https://example.invalid/path?query=1&b=2#frag", true},
    {"HTTPS://EXAMPLE.INVALID/", true},
    {"Http://x", true},
    {"https://example.invalid/a b", true}, // one argument, no shell: spaces are harmless
    {"https://example.invalid/$(touch x);`id`", true},
    {"http://", true},
    {"", false},
    {"http:", false},
    {"http:/example.invalid", false},
    {"https:example.invalid", false},
    {" http://example.invalid/", false},
    {"ftp://example.invalid/", false},
    {"file:///etc/passwd", false},
    {"/usr/bin/xterm", false},
    {"C:\\Windows\\system32\\calc.exe", false},
    {"mailto:someone@example.invalid", false},
    {"javascript:alert(1)", false},
    {"httpx://example.invalid/", false},
    {"-https://example.invalid/", false},
    {"https://example.invalid/\nsecond line", false},
    {"https://example.invalid/\x1b[2J", false},
    {"https://example.invalid/\x7f", false},
};

TEST(ShellOpen, OnlyHttpAndHttpsAddressesAreAccepted)
{
    for (const AddressCase &c : addressCases)
        EXPECT_EQ(IsShellOpenAddress(c.text), c.accepted) << '"' << c.text << '"';
    EXPECT_FALSE(IsShellOpenAddress(nullptr));
}

// A fake xdg-open first on PATH that records its arguments, one per line.
class FakeXdgOpen : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/shellopen_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        record = dir + "/arguments";
        const char *path = getenv("PATH");
        oldPath = path ? path : "";
        // PATH is searched from left to right, so the script in dir is found before an installed
        // xdg-open.
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        // Both files go first because rmdir removes only an empty directory; unlink on a file that
        // was not created just fails.
        unlink((dir + "/xdg-open").c_str());
        unlink(record.c_str());
        rmdir(dir.c_str());
    }
    void WriteFake(int status)
    {
        std::string script = dir + "/xdg-open";
        std::ofstream out(script);
        // The count line shows whether an address was split: "a b" as one argument records "a b"
        // and "count 1", as two it would record "a", "b" and "count 2".
        out << "#!/bin/sh\n"
            << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << record << "'; done\n"
            << "printf 'count %s\\n' \"$#\" >> '" << record << "'\n"
            << "exit " << status << "\n";
        // The script must be completely written and closed before it is run.
        out.close();
        chmod(script.c_str(), 0700);
    }
    std::string Recorded()
    {
        // If the script never ran there is no file, and the result is an empty string.
        std::ifstream in(record);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string dir, record, oldPath;
};

TEST_F(FakeXdgOpen, AnAcceptedAddressIsPassedAsOneArgument)
{
    WriteFake(0);
    EXPECT_TRUE(ShellOpen("https://example.invalid/a b;$(id)"));
    EXPECT_EQ(Recorded(), "https://example.invalid/a b;$(id)\ncount 1\n");
}

TEST_F(FakeXdgOpen, AFailingXdgOpenGivesFalse)
{
    WriteFake(4);
    EXPECT_FALSE(ShellOpen("http://example.invalid/"));
    // The record proves that the script did run, so the false answer comes from its exit status 4.
    EXPECT_EQ(Recorded(), "http://example.invalid/\ncount 1\n");
}

TEST_F(FakeXdgOpen, RefusedTextsNeverStartXdgOpen)
{
    WriteFake(0);
    for (const AddressCase &c : addressCases)
    {
        if (!c.accepted)
        {
            EXPECT_FALSE(ShellOpen(c.text)) << '"' << c.text << '"';
        }
    }
    EXPECT_FALSE(ShellOpen(nullptr));
    EXPECT_EQ(Recorded(), "");
}

TEST_F(FakeXdgOpen, AMissingXdgOpenGivesFalse)
{
    // PATH holds only the empty directory, so an installed xdg-open cannot be found either.
    setenv("PATH", dir.c_str(), 1); // no xdg-open there
    EXPECT_FALSE(ShellOpen("https://example.invalid/"));
}

} // namespace

} // namespace shellopen_test

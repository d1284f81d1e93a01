// The platform layer of symbolic links and user extended attributes:
// checked against readlink and python3's os.getxattr / os.setxattr.

#include <gtest/gtest.h>

#include <errno.h>

#include "filetree_fixture.h"
#include "support/platform/filelinks.h"
#include "support/platform/xattr.h"

namespace filelinks_test
{

using namespace FileTreeTest;

namespace
{

// Gives each test its own scratch directory. A failed assertion in SetUp keeps the test body from
// running, so the bodies use scratch without checking it again.
class PlatformFileLinks : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(scratch.Ok()); }
    ScratchDir scratch;
};

TEST_F(PlatformFileLinks, LinkTextsComeBackByteForByte)
{
    struct Case
    {
        const char *name;
        std::string text;
    };
    // No target has to exist, because the text is stored and read back but not resolved. The last
    // text is 300 + 1 + 300 = 601 bytes, so a reader that stopped at a short first buffer would
    // return it cut.
    const Case cases[] = {
        {"relative", "dir/sub"},
        {"absolute", "/no/such/place"},
        {"dangling dots", "../../x"},
        {"non-ASCII bytes", "caf\xc3\xa9/\xff"},
        {"longer than the first buffer", std::string(300, 'a') + "/" + std::string(300, 'b')},
    };
    int n = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case needs an unused name (l0, l1 and so on), since MakeLink refuses a name that
        // exists.
        const std::string link = scratch.Path("l" + std::to_string(n++));
        ASSERT_EQ(Platform::MakeLink(c.text.c_str(), link.c_str()), 0);
        std::string back;
        ASSERT_EQ(Platform::ReadLink(link.c_str(), &back), 0);
        EXPECT_EQ(back, c.text);
        std::string oracle;
        ASSERT_EQ(RunProgram({"readlink", link}, &oracle), 0);
        // The readlink program ends its output with a newline that is not part of the link.
        EXPECT_EQ(oracle, c.text + "\n");
        EXPECT_EQ(Platform::MakeLink("other", link.c_str()), -1); // never replaced
    }
    std::string out;
    ASSERT_TRUE(WriteFile(scratch.Path("file"), ""));
    EXPECT_EQ(Platform::ReadLink(scratch.Path("file").c_str(), &out), -1);
    // EINVAL separates "exists but is not a link" from a missing path.
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(PlatformFileLinks, UserAttributesRoundTripWithoutTheirNamespace)
{
    const std::string file = scratch.Path("f");
    ASSERT_TRUE(WriteFile(file, ""));
    // The first attribute doubles as a probe: an unsupported file system skips the test, while
    // another error fails it.
    if (Platform::SetUserAttribute(file.c_str(), "colour", "blue", 4) != 0)
    {
        if (Platform::IsAttributesUnsupported(errno))
            GTEST_SKIP() << "the scratch file system keeps no user attributes";
        FAIL() << "setxattr failed: errno " << errno;
    }
    // The explicit length keeps the NUL and the byte after it; built from the bare literal, the
    // string would end at "a".
    std::string binary("a\0b", 3);
    ASSERT_EQ(Platform::SetUserAttribute(file.c_str(), "bytes", binary.data(), binary.size()), 0);

    // What python sees under the full name is what we stored.
    std::string out;
    ASSERT_EQ(
        RunProgram({"python3", "-c",
                    "import os,sys; print(os.getxattr(sys.argv[1], 'user.colour').decode())", file},
                   &out),
        0);
    EXPECT_EQ(out, "blue\n");
    // And what python stores under "user." we read under the short name.
    ASSERT_EQ(
        RunProgram({"python3", "-c",
                    "import os,sys; os.setxattr(sys.argv[1], 'user.from.python', b'v' * 1000)",
                    file},
                   nullptr),
        0);

    Platform::ExtendedAttributes attrs;
    ASSERT_EQ(Platform::GetUserAttributes(file.c_str(), &attrs), 0);
    // The listing order is not relied on. Sorted, the names are bytes, colour, from.python, which
    // fixes the indexes below.
    std::sort(attrs.begin(), attrs.end());
    ASSERT_EQ(attrs.size(), 3u);
    EXPECT_EQ(attrs[0], std::make_pair(std::string("bytes"), binary));
    EXPECT_EQ(attrs[1], std::make_pair(std::string("colour"), std::string("blue")));
    // Just the leading "user." is stripped; the later dot belongs to the name.
    EXPECT_EQ(attrs[2], std::make_pair(std::string("from.python"), std::string(1000, 'v')));

    ASSERT_EQ(Platform::RemoveUserAttribute(file.c_str(), "colour"), 0);
    EXPECT_EQ(Platform::RemoveUserAttribute(file.c_str(), "colour"), 0); // already gone
    attrs.clear();
    ASSERT_EQ(Platform::GetUserAttributes(file.c_str(), &attrs), 0);
    EXPECT_EQ(attrs.size(), 2u);

    EXPECT_EQ(Platform::GetUserAttributes(scratch.Path("missing").c_str(), &attrs), -1);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace

} // namespace filelinks_test

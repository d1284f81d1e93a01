// MD5, SHA1 and SHA256 against md5sum, sha1sum and sha256sum over the
// padding boundaries and a few MiB fed in odd-sized pieces, the text forms
// (upper-case MD5, lower-case SHA), the byte count, and a digest the crypto
// library does not provide.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/error.h"
#include "support/md5.h"
#include "support/msgcatalog.h"
#include "support/sha1.h"
#include "support/sha256.h"
#include "support/strbuf.h"

namespace digest_test
{

namespace
{

// Checks three digest classes against the system's command-line tools and against fixed texts. The
// fixture writes one file per table row and keeps the same bytes in memory; a tool hashes the
// files while the class under test gets the bytes through Update, whole or in pieces, and both
// results must agree. The remaining tests cover the byte count, the letter case of the text form
// and what Final leaves behind when the digest name is unknown or when it is called a second time.
std::string Formatted(const Error &e)
{
    StrBuf out;
    e.Fmt(&out);
    return std::string(out.Text(), out.Length());
}

struct DigestInput
{
    const char *name;
    size_t length;
    size_t piece; // 0: all at once
};

// Around the 55/56-byte padding boundary and the 64-byte block, plus a large
// input fed in pieces that straddle blocks at every offset.
const DigestInput inputs[] = {
    {"empty", 0, 0},
    {"one byte", 1, 0},
    {"55 bytes", 55, 0},
    {"56 bytes", 56, 0},
    {"64 bytes", 64, 0},
    {"65 bytes", 65, 0},
    {"65 bytes one at a time", 65, 1},
    {"3 MiB in 4099-byte pieces", 3 * 1024 * 1024 + 17, 4099},
    {"3 MiB in 63-byte pieces", 3 * 1024 * 1024 + 5, 63},
};

std::string InputBytes(size_t length, unsigned seed)
{
    // The seed fixes the bytes, so a failing row fails again with the same input.
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The first word of each output line of "tool file...", in order.
std::vector<std::string> ToolDigests(const std::string &tool, const std::vector<std::string> &files)
{
    std::string command = tool;
    // The quotes keep a path with blanks in it together as one argument for the shell.
    for (const std::string &file : files)
        command += " '" + file + "'";
    std::vector<std::string> digests;
    FILE *pipe = popen(command.c_str(), "r");
    // The empty list is caught by the size check with which each caller begins.
    if (!pipe) return digests;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe))
    {
        std::string text(line);
        // The tools print the digest, blanks and then the file name, so the text up to the first
        // blank is the digest.
        digests.push_back(text.substr(0, text.find(' ')));
    }
    pclose(pipe);
    return digests;
}

std::string Upper(std::string text)
{
    // Only a to f need changing, because hexadecimal text has no other letters.
    for (char &c : text)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

template <class Digest> void Feed(Digest &digest, const std::string &bytes, size_t piece)
{
    // Zero has to be handled apart, since the loop below would not advance with it. This branch
    // also exercises the StrRef form of Update, and the loop the form that takes a pointer and a
    // length.
    if (piece == 0)
    {
        digest.Update(StrRef(bytes.data(), static_cast<unsigned>(bytes.size())));
        return;
    }
    // The last piece is whatever remains: 3145745 bytes in pieces of 4099 make 767 full pieces and
    // one of 1812.
    for (size_t at = 0; at < bytes.size(); at += piece)
        digest.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
}

class DigestOracle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "digestXXXXXX";
        // mkdtemp changes the name in place, so it gets a writable copy with a zero byte at its
        // end.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        directory = name.data();
        unsigned seed = 1;
        for (const DigestInput &input : inputs)
        {
            // The three lists grow together, so index i means the same input in inputs, contents
            // and files, and the tests rely on that. Each input gets its own seed.
            contents.push_back(InputBytes(input.length, seed++));
            files.push_back(directory + "/" + std::to_string(files.size()));
            // The unnamed stream is destroyed at the end of the statement, which closes the file
            // before a tool reads it.
            std::ofstream(files.back(), std::ios::binary) << contents.back();
        }
    }
    void TearDown() override
    {
        // The files go first because rmdir removes only an empty directory.
        for (const std::string &file : files)
            std::remove(file.c_str());
        rmdir(directory.c_str());
    }

    std::string directory;
    std::vector<std::string> files;
    std::vector<std::string> contents;
};

TEST_F(DigestOracle, Md5IsUpperCaseMd5sum)
{
    std::vector<std::string> expected = ToolDigests("md5sum", files);
    // Guards expected[i] in the loop: a missing tool would give a shorter list.
    ASSERT_EQ(expected.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        MD5 md5;
        Feed(md5, contents[i], inputs[i].piece);
        // The count is the sum over all pieces and is read before Final.
        EXPECT_EQ(md5.ByteCount(), inputs[i].length) << inputs[i].name;
        StrBuf text;
        Error e;
        md5.Final(text, &e);
        EXPECT_FALSE(e.Test()) << inputs[i].name;
        EXPECT_EQ(std::string(text.Text()), Upper(expected[i])) << inputs[i].name;
    }
}

TEST_F(DigestOracle, Sha1IsSha1sum)
{
    std::vector<std::string> expected = ToolDigests("sha1sum", files);
    ASSERT_EQ(expected.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        SHA1 sha1;
        Feed(sha1, contents[i], inputs[i].piece);
        unsigned char digest[SHA1::digestSize];
        Error e;
        sha1.Final(digest, &e);
        EXPECT_FALSE(e.Test()) << inputs[i].name;
        // Starts with other text to show that Hex replaces the buffer instead of appending to it.
        StrBuf text("left over");
        SHA1::Hex(digest, text);
        EXPECT_EQ(std::string(text.Text()), expected[i]) << inputs[i].name;
    }
}

TEST_F(DigestOracle, Sha256IsSha256sum)
{
    std::vector<std::string> expected = ToolDigests("sha256sum", files);
    ASSERT_EQ(expected.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
        SHA256 sha256;
        Feed(sha256, contents[i], inputs[i].piece);
        unsigned char digest[SHA256::digestSize];
        Error e;
        sha256.Final(digest, &e);
        EXPECT_FALSE(e.Test()) << inputs[i].name;
        // As with SHA1, the old text must be gone after Hex.
        StrBuf text("left over");
        SHA256::Hex(digest, text);
        EXPECT_EQ(std::string(text.Text()), expected[i]) << inputs[i].name;
    }
}

TEST(DigestText, EmptyInputsGiveFullLengthTextsInTheirCase)
{
    Error e;
    MD5 md5;
    StrBuf md5Text("left over");
    // Final without an Update gives the digest of no bytes, and the text is at full length with
    // any leading zeros kept.
    md5.Final(md5Text, &e);
    EXPECT_STREQ(md5Text.Text(), "D41D8CD98F00B204E9800998ECF8427E");

    SHA1 sha1;
    unsigned char sha1Digest[SHA1::digestSize];
    sha1.Final(sha1Digest, &e);
    StrBuf sha1Text;
    SHA1::Hex(sha1Digest, sha1Text);
    EXPECT_STREQ(sha1Text.Text(), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    SHA256 sha256;
    unsigned char sha256Digest[SHA256::digestSize];
    sha256.Final(sha256Digest, &e);
    StrBuf sha256Text;
    SHA256::Hex(sha256Digest, sha256Text);
    EXPECT_STREQ(sha256Text.Text(),
                 "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_FALSE(e.Test());
}

TEST(DigestText, TwoUpdatesOfAbcCountSixAndEqualAbcabc)
{
    MD5 twice;
    twice.Update(StrRef("abc"));
    // The two forms of Update may be mixed, and where the input is split does not affect the
    // digest.
    twice.Update("abc", 3);
    EXPECT_EQ(twice.ByteCount(), 6u);
    MD5 once;
    once.Update(StrRef("abcabc"));
    StrBuf a, b;
    Error e;
    twice.Final(a, &e);
    once.Final(b, &e);
    EXPECT_FALSE(e.Test());
    EXPECT_STREQ(a.Text(), b.Text());
    EXPECT_EQ(a.Length(), 32u);
}

TEST(DigestText, GitBlobOfEmptyContent)
{
    SHA1 sha1;
    // Git hashes the word blob, the length and a zero byte ahead of the content. The literal has
    // six characters, and a length of 7 takes in its terminator.
    sha1.Update("blob 0", 7); // with its terminating zero byte
    unsigned char digest[SHA1::digestSize];
    Error e;
    sha1.Final(digest, &e);
    StrBuf text;
    SHA1::Hex(digest, text);
    EXPECT_STREQ(text.Text(), "e69de29bb2d1d6434b8b29ae775ad8c2e48c5391");
}

// The same classes over a digest name the crypto library does not know, as
// happens to MD5 under a provider that leaves it out.
struct MissingMD5 : MD5
{
    // The constructor cannot report the unknown name, so the failure shows up only in Final.
    MissingMD5() : MD5("no-such-digest") {}
};
struct MissingSHA1 : SHA1
{
    MissingSHA1() : SHA1("no-such-digest") {}
};
struct MissingSHA256 : SHA256
{
    MissingSHA256() : SHA256("no-such-digest") {}
};

TEST(DigestMissing, Md5ReportsAndLeavesTheTextEmpty)
{
    MissingMD5 md5;
    md5.Update(StrRef("abc"));
    // Bytes given to a digest that could not be set up are not counted, and Update has no error
    // argument to report this.
    EXPECT_EQ(md5.ByteCount(), 0u);
    StrBuf text("left over");
    Error e;
    md5.Final(text, &e);
    // The old text is cleared, so a caller that overlooks the error does not mistake it for a
    // digest.
    EXPECT_EQ(text.Length(), 0u);
    EXPECT_STREQ(text.Text(), "");
    ASSERT_TRUE(e.Test());
    EXPECT_TRUE(e.CheckId(MsgSupp::FailedInitialiseDigester));
    EXPECT_EQ(Formatted(e), "Failed to initialise no-such-digest digester!");
}

TEST(DigestMissing, ShaDigestsReportAndKeepOrZeroTheirOutput)
{
    Error e1;
    MissingSHA1 sha1;
    sha1.Update("abc", 3);
    unsigned char digest1[SHA1::digestSize];
    // The fill pattern shows whether Final touched the buffer. On failure SHA1 leaves it as it
    // was, so its contents mean nothing unless the error is tested.
    std::memset(digest1, 0x5a, sizeof digest1);
    sha1.Final(digest1, &e1);
    EXPECT_TRUE(e1.CheckId(MsgSupp::FailedInitialiseDigester));
    for (unsigned char c : digest1)
        EXPECT_EQ(c, 0x5a);

    Error e2;
    MissingSHA256 sha256;
    unsigned char digest2[SHA256::digestSize];
    std::memset(digest2, 0x5a, sizeof digest2);
    sha256.Final(digest2, &e2);
    EXPECT_TRUE(e2.CheckId(MsgSupp::FailedInitialiseDigester));
    // SHA256 differs from SHA1 here: on failure it fills the whole buffer with zeros.
    for (unsigned char c : digest2)
        EXPECT_EQ(c, 0);
}

TEST(DigestMissing, SecondFinalIsAnError)
{
    MD5 md5;
    StrBuf text;
    Error e;
    md5.Final(text, &e);
    EXPECT_FALSE(e.Test());
    // The first Final uses the digest up. A second one reports the same error as an unknown digest
    // and empties the text, which held 32 characters until then.
    md5.Final(text, &e);
    EXPECT_TRUE(e.CheckId(MsgSupp::FailedInitialiseDigester));
    EXPECT_EQ(text.Length(), 0u);
}

} // namespace

} // namespace digest_test

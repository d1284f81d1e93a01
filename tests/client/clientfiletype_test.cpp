// Server file type codes and digest type names.

#include "client/clientfiletype.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/error.h"
#include "support/msgcatalog.h"

namespace clientfiletype_test
{

namespace
{

// Runs each code through DecodeFileType with a fresh Error and checks the returned word, then
// either that no error was set or that the expected fatal one was. The word is checked in both
// cases because a refused code still yields one: "0C1" reports flag 12 and returns 0x0C01, keeping
// the effect of its last digit.
TEST(ClientFileTypeTest, DecodesCodes)
{
    struct Case
    {
        const char *code; // null: no type sent
        FileSysType word;
        const ErrorId *error; // null: none
        // A flag is reported as a number even when it is no digit: C reads as 12, and the minus
        // sign of "0-" gives -3, its character code 45 less the 48 of '0'.
        int flag;             // the %flag% argument of a flag error
    } cases[] = {
        {nullptr, 0x0001, nullptr, 0},
        {"", 0x0001, nullptr, 0},
        {"0", 0x0001, nullptr, 0},
        {"1", 0x0002, nullptr, 0},
        {"3", 0x0102, nullptr, 0},
        {"4", 0x0006, nullptr, 0},
        {"8", 0x000C, nullptr, 0},
        {"B", 0x1101, nullptr, 0},
        {"b", 0x1101, nullptr, 0},
        {"F", 0x0302, nullptr, 0},
        {"K", 0x000F, nullptr, 0},
        {"Q", 0x010E, nullptr, 0},
        {"Z", 0x0002, nullptr, 0},
        {"G", 0x0002, nullptr, 0},
        {"01", 0x1001, nullptr, 0},
        {"02", 0x2001, nullptr, 0},
        {"03", 0x3001, nullptr, 0},
        {"14", 0x4002, nullptr, 0},
        {"101", 0x0C02, nullptr, 0},
        {"91", 0x1001, nullptr, 0}, // kind 9 keeps its own line ending
        {"B3", 0x1101, nullptr, 0},
        {"0C1", 0x0C01, &MsgClient::BadLineEndingFlagFiletype, 12},
        {"05", 0x0001, &MsgClient::BadLineEndingFlagFiletype, 5},
        {"002", 0x0001, &MsgClient::BadUncompressFlagFiletypeCode, 2},
        {"0-", 0x0001, &MsgClient::BadLineEndingFlagFiletype, -3},
        {"binaryx", 0x0002, &MsgClient::BadFiletypeCode, 0},
        {"1011", 0x0C02, &MsgClient::BadFiletypeCode, 0},
    };
    for (const auto &c : cases)
    {
        Error e;
        StrRef code(c.code ? c.code : "");
        // A null pointer and an empty string are separate inputs, and both must decode to 0x0001
        // without an error.
        FileSysType word = DecodeFileType(c.code ? &code : nullptr, &e);
        const char *label = c.code ? c.code : "(none)";
        EXPECT_EQ(word, c.word) << label;
        if (!c.error)
        {
            EXPECT_FALSE(e.Test()) << label;
            continue;
        }
        EXPECT_TRUE(e.IsFatal()) << label;
        EXPECT_TRUE(e.CheckId(*c.error)) << label;
        StrBuf text;
        e.Fmt(&text);
        if (c.error != &MsgClient::BadFiletypeCode)
        {
            StrBuf expected;
            // For "002" the text must hold "(2) in filetype code: 002", so the message shows the
            // flag's value as well as the whole code.
            expected << "(" << c.flag << ") in filetype code: " << c.code;
            EXPECT_NE(std::strstr(text.Text(), expected.Text()), nullptr) << text.Text();
        }
        else
            EXPECT_NE(std::strstr(text.Text(), c.code), nullptr) << text.Text();
    }
}

// Names count only as a whole: "md5x" gives 0 although it starts with "md5", and so do "sha1" and
// the empty name.
TEST(ClientFileTypeTest, DigestTypeNames)
{
    struct Case
    {
        const char *name;
        int kind;
    } cases[] = {{"md5", 1},  {"GitText", 2}, {"GitBinary", 3}, {"sha256", 4},
                 {"sha1", 0}, {"", 0},        {"md5x", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(DecodeDigestType(StrRef(c.name)), c.kind) << c.name;
}

} // namespace

} // namespace clientfiletype_test

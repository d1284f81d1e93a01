// Message bodies: building them variable by variable and splitting received
// ones into named variables and positional arguments, malformed bodies
// included.

#include "net/rpcrecvbuffer.h"
#include "net/rpcsendbuffer.h"

#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace rpcbuffer_test
{

namespace
{

// Writes the lowest byte first whatever the machine's own order: 300 is 0x12C and becomes the
// bytes 2C 01 00 00.
std::string Le32(uint32_t n)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(n >> (8 * i));
    return s;
}

// Encodes one variable by hand: name, zero byte, four length bytes, value, zero byte. The length
// counts the value alone, so a variable takes the name and value sizes plus 6. Expected bodies are
// built with this, independently of RpcSendBuffer, so a mistake there cannot hide itself.
std::string Var(const std::string &name, const std::string &value)
{
    return name + std::string(1, '\0') + Le32(static_cast<uint32_t>(value.size())) + value +
           std::string(1, '\0');
}

std::string Str(const StrPtr &p)
{
    // The length is passed on because values may contain zero bytes, at which a C string would
    // end.
    return std::string(p.Text(), p.Length());
}

std::string Str(const StrPtr *p)
{
    // A missing variable becomes a readable mismatch in the test output instead of a null
    // dereference.
    return p ? Str(*p) : std::string("<null>");
}

// Puts raw bytes in place of the whole body without splitting them. The caller still has to call
// Parse before looking anything up.
void Load(RpcRecvBuffer &r, const std::string &body)
{
    r.Clear();
    r.GetBuffer()->Set(body.data(), static_cast<unsigned>(body.size()));
}

TEST(RpcSendBufferTest, VariablesAreWrittenInOrderWithLengthsAndTerminators)
{
    RpcSendBuffer s;
    s.SetVar("func", StrRef("release"));
    EXPECT_EQ(Str(s.GetBody()), Var("func", "release"));
    // The worked example: func=release is a 17-byte body.
    EXPECT_EQ(s.Length(), 17u);

    s.Clear();
    s.SetVar("a", StrRef("1"));
    // An empty name makes a positional argument. It keeps its place between the named ones, and
    // the second "a" below is added rather than replacing the first.
    s.SetVar(StrRef(""), StrRef("pos"));
    s.SetVar("a", StrRef("2"));
    EXPECT_EQ(Str(s.GetBody()), Var("a", "1") + Var("", "pos") + Var("a", "2"));
}

TEST(RpcSendBufferTest, StreamedVariableGetsItsLengthWhenClosed)
{
    RpcSendBuffer s;
    s.StartVar("data");
    EXPECT_TRUE(s.VarOpen());
    s.GetBuffer()->Extend("abc", 3);
    // The zero byte belongs to the value and needs an explicit length. The streamed value is 3 + 1
    // + 2 = 6 bytes long, and that number can only be filled in once the variable is closed.
    s.GetBuffer()->Extend(std::string(1, '\0').data(), 1);
    s.GetBuffer()->Extend("de", 2);
    // The next variable closes the open one.
    s.SetVar("func", StrRef("x"));
    EXPECT_FALSE(s.VarOpen());
    EXPECT_EQ(Str(s.GetBody()), Var("data", std::string("abc\0de", 6)) + Var("func", "x"));

    // Sending closes an open variable too; an empty streamed value is fine.
    s.Clear();
    s.StartVar("empty");
    // GetBody itself closes the open variable. The body is then complete with a length of 0: 5 + 1
    // + 4 + 0 + 1 = 11 bytes.
    EXPECT_EQ(Str(s.GetBody()), Var("empty", ""));
    EXPECT_FALSE(s.VarOpen());

    s.Reset();
    EXPECT_EQ(s.Length(), 0u);
}

TEST(RpcRecvBufferTest, SplitsNamedVariablesAndPositionalArgumentsWithoutCopying)
{
    RpcRecvBuffer r;
    std::string nul("a\0b\0", 4);
    // Six variables go in. The two without a name become arguments 0 and 1, and the other four
    // make up VarCount, the repeated "user" included.
    Load(r, Var("user", "bob") + Var("", "first") + Var("user", "alice") + Var("", "second") +
                Var("bin", nul) + Var("func", "user-info"));
    Error e;
    r.Parse(&e);
    ASSERT_FALSE(e.Test());

    // A name sent twice is kept twice; lookups find the first.
    EXPECT_EQ(r.VarCount(), 4);
    EXPECT_EQ(Str(r.GetVar("user")), "bob");
    StrPtr name, value;
    // The index counts named variables only, in body order: user, user, bin, func. The positional
    // "first" in between does not shift it.
    ASSERT_TRUE(r.GetVars()->VarAt(2, name, value));
    EXPECT_EQ(Str(name), "bin");
    EXPECT_EQ(Str(value), nul); // zero bytes travel unchanged
    ASSERT_TRUE(r.GetVars()->VarAt(1, name, value));
    EXPECT_EQ(Str(value), "alice");

    // Positional arguments keep their order.
    ASSERT_EQ(r.ArgCount(), 2);
    EXPECT_EQ(Str(r.GetArg(0)), "first");
    EXPECT_EQ(Str(r.GetArg(1)), "second");

    // The values are views into the body.
    const char *start = r.GetBuffer()->Text();
    const char *end = start + r.GetBuffer()->Length();
    // The pointer must lie inside the body's own memory. Such values are only good while the body
    // stays unchanged, so anything needed longer has to be copied.
    EXPECT_GE(r.GetVar("func")->Text(), start);
    EXPECT_LT(r.GetVar("func")->Text(), end);

    // A second parse starts afresh.
    r.Parse(&e);
    // If the first results were kept, the counts would have doubled to 8 and 4.
    EXPECT_EQ(r.VarCount(), 4);
    EXPECT_EQ(r.ArgCount(), 2);
}

TEST(RpcRecvBufferTest, MalformedVariablesFailTheParseAndKeepWhatCameBefore)
{
    const std::string good = Var("func", "x");
    struct Case
    {
        const char *what;
        std::string bad;
    };
    // Each text breaks the format at a different point. The large lengths guard the bounds check:
    // 0x80000001 and 0xFFFFFFFF are negative as signed 32-bit numbers, and adding any of the three
    // to a position in 32 bits could wrap, so a careless comparison would let them through.
    const Case cases[] = {
        {"name without terminator", std::string("func")},
        {"length cut short", std::string("n\0\3\0", 4)},
        {"length but no value", std::string("n\0", 2) + Le32(1)},
        {"value without terminator", std::string("n\0", 2) + Le32(1) + "v"},
        {"value runs past the end", std::string("n\0", 2) + Le32(5) + std::string("v\0", 2)},
        {"top bit of the length",
         std::string("n\0", 2) + Le32(0x80000001u) + std::string("v\0", 2)},
        {"largest length", std::string("n\0", 2) + Le32(0xFFFFFFFFu) + std::string("v\0", 2)},
        {"length just below the top bit", std::string("n\0", 2) + Le32(0x7FFFFFFFu) + "v"},
        {"terminator not zero", std::string("n\0", 2) + Le32(1) + "vX"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        RpcRecvBuffer r;
        // One sound named variable and one sound argument come before the bad part, so the checks
        // below can show that both outlive the failure.
        Load(r, good + Var("", "p") + c.bad);
        Error e;
        r.Parse(&e);
        EXPECT_TRUE(e.CheckId(MsgRpc::RpcTransportPartnerNotQuarnelClient));
        EXPECT_EQ(Str(r.GetVar("func")), "x");
        EXPECT_EQ(r.ArgCount(), 1);
    }
}

TEST(RpcRecvBufferTest, EmptyBodyHasNoVariables)
{
    RpcRecvBuffer r;
    Error e;
    // Nothing was ever loaded, so this parses a buffer in its initial state. A body of zero bytes
    // is valid and sets no error.
    r.Parse(&e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(r.VarCount(), 0);
    EXPECT_EQ(r.ArgCount(), 0);
}

TEST(RpcSendBufferTest, CopyVarsSkipsFuncDataAndPositionals)
{
    RpcRecvBuffer r;
    Load(r, Var("himark", "2000") + Var("func", "flush1") + Var("data", "zzz") + Var("", "pos") +
                Var("fseq", "12") + Var("rseq", "7"));
    Error e;
    r.Parse(&e);
    ASSERT_FALSE(e.Test());
    RpcSendBuffer s;
    s.CopyVars(r);
    // Only himark, fseq and rseq are left, in their received order and encoded anew, without func,
    // data or the nameless argument.
    EXPECT_EQ(Str(s.GetBody()), Var("himark", "2000") + Var("fseq", "12") + Var("rseq", "7"));
}

// Trace lines of variables: values of 110 bytes and more are not shown.
TEST(RpcBufferTraceTest, BigValuesAreTracedAsBigOrTruncated)
{
    Tunables::Snapshot keep;
    const std::string v109(109, 'a');
    // Three bytes plus 107 make exactly 110, the first size that is no longer shown in full, while
    // v109 sits just below it. The control byte at the front shows the escaping: it is traced as
    // %01, but a percent sign already in the value stays as it is.
    const std::string v110 = std::string("\x01 %") + std::string(107, 'b');
    struct Case
    {
        int level;
        std::string value;
        std::string expected;
    };
    // The levels sit on the edges of the behaviour: 2 traces nothing, 3 and 8 replace a big value
    // with a marker, 9 shows its start. That start is 40 bytes of the value, the three special
    // ones and 37 of the letter b.
    const Case cases[] = {
        {3, v109, "RpcRecvBuffer n = " + v109 + "\n"},
        {3, v110, "RpcRecvBuffer n = <big>\n"},
        {8, v110, "RpcRecvBuffer n = <big>\n"},
        {9, v109, "RpcRecvBuffer n = " + v109 + "\n"},
        {9, v110, "RpcRecvBuffer n <truncated> %01 %" + std::string(37, 'b') + "\n"},
        {2, v110, ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.level);
        Debug::SetLevels(("rpc=" + std::to_string(c.level)).c_str());
        RpcRecvBuffer r;
        Load(r, Var("n", c.value));
        Error e;
        // Capturing starts right before the parse and ends with GetCapturedStdout, so the text
        // compared is what Parse alone printed.
        testing::internal::CaptureStdout();
        r.Parse(&e);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }

    // The sending side uses one format for both forms.
    Debug::SetLevels("rpc=9");
    RpcSendBuffer s;
    testing::internal::CaptureStdout();
    // The trace line is written when the variable is set, not when the body is fetched. Here the
    // equals sign stays in front of the marker, which the receiving side leaves out for a
    // truncated value.
    s.SetVar("n", StrRef(v110.c_str()));
    s.SetVar("m", StrRef("short"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "RpcSendBuffer n = <truncated> %01 %" +
                                                          std::string(37, 'b') +
                                                          "\nRpcSendBuffer m = short\n");
}

// Tickets, passwords and login answers never reach the trace, at any level;
// everything else still shows.
TEST(RpcBufferTraceTest, SecretsTraceAsHidden)
{
    Tunables::Snapshot keep;
    Debug::SetLevels("rpc=9");
    {
        RpcRecvBuffer r;
        // The data comes before func in the body, yet whether it is hidden depends on func, as the
        // next block shows with the same name traced openly. The lines therefore cannot be printed
        // while the variables are being split. They have to wait until func is known.
        Load(r, Var("data", "T1CKET") + Var("user", "bob") + Var("func", "client-SetPassword"));
        Error e;
        testing::internal::CaptureStdout();
        r.Parse(&e);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "RpcRecvBuffer data = <hidden>\nRpcRecvBuffer user = bob\n"
                  "RpcRecvBuffer func = client-SetPassword\n");
    }
    {
        RpcRecvBuffer r;
        // The value's own newline is traced as it is, which is why an empty line follows it in the
        // expected text.
        Load(r, Var("data", "hello\n") + Var("func", "client-OutputText"));
        Error e;
        testing::internal::CaptureStdout();
        r.Parse(&e);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "RpcRecvBuffer data = hello\n\nRpcRecvBuffer func = client-OutputText\n");
    }
    {
        // Lines of the variables before a bad one still come first.
        RpcRecvBuffer r;
        // The trailing "x" has no terminator, so the parse fails after two good variables. Their
        // lines must still appear, with the secret hidden, ahead of the failure message.
        Load(r, Var("data", "T1CKET") + Var("func", "client-SetPassword") + std::string("x", 1));
        Error e;
        testing::internal::CaptureStdout();
        r.Parse(&e);
        EXPECT_TRUE(e.Test());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "RpcRecvBuffer data = <hidden>\nRpcRecvBuffer func = client-SetPassword\n"
                  "Rpc Buffer parse failure x 0!\n");
    }
    // No func is set on this side, so data and token are hidden by their names alone, while user
    // is still traced in full.
    RpcSendBuffer s;
    testing::internal::CaptureStdout();
    s.SetVar("data", StrRef("typed password"));
    s.SetVar("token", StrRef("0123ABCD"));
    s.SetVar("user", StrRef("bob"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "RpcSendBuffer data = <hidden>\nRpcSendBuffer token = <hidden>\n"
              "RpcSendBuffer user = bob\n");
}

} // namespace

} // namespace rpcbuffer_test

// System errors: the system's texts for error codes, the "%operation%:
// %arg%: %errmsg%" messages made right after a failing call, and socket
// errors shown with their errno symbol, also after a real refused
// connection.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "support/charsetapi.h"
#include "support/clientcharset.h"
#include "support/error.h"
#include "support/errorsys_p.h"
#include "support/msgcatalog.h"

namespace errorsys_test
{

namespace
{

std::string Formatted(const Error &e)
{
    StrBuf out;
    e.Fmt(&out);
    return std::string(out.Text(), out.Length());
}

std::string SysText(int code)
{
    StrBuf out;
    Error::SysErrorText(out, code);
    return out.Text();
}

TEST(ErrorSysText, IsTheCLibrarysText)
{
    const int codes[] = {ENOENT, EACCES, ECONNREFUSED, EPIPE, 0};
    for (int code : codes)
        EXPECT_EQ(SysText(code), std::strerror(code)) << code;
}

// A system text in the locale's charset reaches a UTF-8 client as UTF-8
// (the expected bytes are iconv's for the same input).
TEST(ErrorSysText, SystemCharsetTextsBecomeUtf8)
{
    const struct
    {
        const char *name;
        const char *text;
        int charset;
        const char *expected;
    } cases[] = {
        {"latin-1 text", "r\xe9pertoire", CharSetApi::CS_ISO8859_1, "r\xc3\xa9pertoire"},
        {"cp1252 euro", "\x80 5", CharSetApi::CS_WINANSI, "\xe2\x82\xac 5"},
        {"cp936 text", "\xc4\xe3\xba\xc3", CharSetApi::CS_CP936, "\xe4\xbd\xa0\xe5\xa5\xbd"},
        {"untranslatable byte",
         "a\x81"
         "b",
         CharSetApi::CS_WINANSI, "a?b"},
        {"already UTF-8", "\xc3\xa9", CharSetApi::CS_UTF8, "\xc3\xa9"},
        {"unknown charset", "\xe9", CharSetApi::CS_UNKNOWN, "\xe9"},
        {"ASCII", "No such file", CharSetApi::CS_CP936, "No such file"},
    };
    for (const auto &c : cases)
    {
        StrBuf out;
        ErrorSys::SystemTextToUTF8(out, c.text, c.charset);
        EXPECT_STREQ(out.Text(), c.expected) << c.name;
    }
    // Through SysErrorText: a UTF-8 client on a code page 1252 system.
    SetClientCharSet(CharSetApi::CS_UTF8);
    CharSetApi::OverrideCodePages(1252, 1252);
    EXPECT_EQ(SysText(ENOENT), std::strerror(ENOENT));
    CharSetApi::ClearCodePageOverride();
    SetClientCharSet(0);
}

TEST(ErrorSysText, NoCodeButTooManyOpenFilesInErrno)
{
    errno = EMFILE;
    EXPECT_EQ(SysText(0), std::strerror(EMFILE));
    errno = 0;
    EXPECT_EQ(SysText(0), std::strerror(0));
}

TEST(ErrorSysText, LastErrorTextsReadErrno)
{
    StrBuf out;
    errno = ENOTDIR;
    Error::LastErrorText(out);
    EXPECT_STREQ(out.Text(), std::strerror(ENOTDIR));
    Error::SetLastNetError(ETIMEDOUT);
    EXPECT_EQ(Error::LastNetError(), ETIMEDOUT);
    EXPECT_TRUE(Error::IsNetError());
    Error::LastNetErrorText(out);
    EXPECT_STREQ(out.Text(), std::strerror(ETIMEDOUT));
    Error::SetLastNetError(0);
    EXPECT_FALSE(Error::IsNetError());
}

TEST(ErrorSetSysError, AfterARealFailedOpen)
{
    ASSERT_LT(open("/nonexistent-dir/a.txt", O_RDONLY), 0);
    Error e;
    e.SetSysError("open", "/nonexistent-dir/a.txt");
    EXPECT_TRUE(e.CheckId(MsgOs::SysError));
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    EXPECT_EQ(Formatted(e), "open: /nonexistent-dir/a.txt: " + std::string(std::strerror(ENOENT)));
}

struct NetCase
{
    const char *name;
    int code;
    const ErrorId *id;
    std::string text;
};

const NetCase netCases[] = {
    {"refused", ECONNREFUSED, &MsgOs::NetErrorText,
     "connect: host: ECONNREFUSED, " + std::string(std::strerror(ECONNREFUSED))},
    {"first name of an aliased value", EAGAIN, &MsgOs::NetErrorText,
     "connect: host: EAGAIN, " + std::string(std::strerror(EAGAIN))},
    {"reset", ECONNRESET, &MsgOs::NetErrorText,
     "connect: host: ECONNRESET, " + std::string(std::strerror(ECONNRESET))},
    {"host unreachable", EHOSTUNREACH, &MsgOs::NetErrorText,
     "connect: host: EHOSTUNREACH, " + std::string(std::strerror(EHOSTUNREACH))},
    {"a code without a symbol", 4000, &MsgOs::NetErrorUnknown,
     "connect: host: unknown network error 4000"},
    // No error at all still reports a failure rather than nothing.
    {"no error", 0, &MsgOs::SysError, "connect: host: " + std::string(std::strerror(0))},
};

TEST(ErrorSetNetError, ShapesByCode)
{
    for (const NetCase &c : netCases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        Error::SetLastNetError(c.code);
        e.SetNetError("connect", "host");
        EXPECT_TRUE(e.CheckId(*c.id));
        EXPECT_TRUE(e.Test());
        EXPECT_EQ(Formatted(e), c.text);
    }
}

TEST(ErrorSetNetError, AfterARealRefusedConnection)
{
    // A loopback port that was just free: nothing listens there.
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(probe, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    socklen_t length = sizeof(addr);
    ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr *>(&addr), &length), 0);
    close(probe);

    int s = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    const int rc = connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    Error e;
    e.SetNetError("connect", "host");
    close(s);
    ASSERT_LT(rc, 0);
    EXPECT_EQ(Formatted(e),
              "connect: host: ECONNREFUSED, " + std::string(std::strerror(ECONNREFUSED)));
}

TEST(ErrorSetNetError2, KeepsTheSecondFailureApart)
{
    Error e;
    Error::SetLastNetError(ECONNREFUSED);
    e.SetNetError("connect", "host");
    Error::SetLastNetError(EBADF);
    e.SetNetError2("close", "socket");
    ASSERT_EQ(e.GetErrorCount(), 2);
    EXPECT_TRUE(e.CheckIds(MsgOs::SysError2));
    EXPECT_EQ(Formatted(e), "close: socket: " + std::string(std::strerror(EBADF)) +
                                "\nconnect: host: ECONNREFUSED, " +
                                std::string(std::strerror(ECONNREFUSED)));
}

// The code of a local failure travels with the error: through a copy and a
// merge, until the error is cleared or starts afresh. The same message
// rebuilt from what a peer sent carries none, so a server cannot pass its
// own failure off as one of this machine.
TEST(ErrorSetSysError, KeepsTheCodeOfTheLocalFailureOnly)
{
    ASSERT_LT(open("/nonexistent-dir/a.txt", O_WRONLY | O_CREAT, 0600), 0);
    Error local;
    local.SetSysError("open", "/nonexistent-dir/a.txt");
    EXPECT_EQ(local.GetSysErrorCode(), ENOENT);
    Error given;
    given.SetSysError("write", "x", ENOSPC);
    EXPECT_EQ(given.GetSysErrorCode(), ENOSPC);
    EXPECT_EQ(Formatted(given), "write: x: " + std::string(std::strerror(ENOSPC)));

    const Error copied(local);
    EXPECT_EQ(copied.GetSysErrorCode(), ENOENT);
    Error merged;
    merged.Set(MsgOs::SysError) << "a"
                                << "b"
                                << "c";
    EXPECT_EQ(merged.GetSysErrorCode(), 0);
    merged.Merge(given);
    EXPECT_EQ(merged.GetSysErrorCode(), ENOSPC);

    StrBuf wire;
    given.Marshall2(wire);
    Error received;
    received.UnMarshall2(wire);
    EXPECT_TRUE(received.CheckId(MsgOs::SysError));
    EXPECT_EQ(received.GetSysErrorCode(), 0);

    Error reused(given);
    reused.Clear();
    EXPECT_EQ(reused.GetSysErrorCode(), 0);
    reused.Set(MsgOs::SysError) << "a"
                                << "b"
                                << "c";
    EXPECT_EQ(reused.GetSysErrorCode(), 0);
}

} // namespace

} // namespace errorsys_test

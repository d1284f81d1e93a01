// The server key check against trust-file fixtures, over a transport that
// poses as an encrypted one with a chosen fingerprint.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "client/rpc.h"
#include "client/rpcservice.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "tests/client/rpcpeer_fixture.h"

namespace rpctrust_test
{

namespace
{

// The fingerprint the posing peer presents in these tests. A trust line holding this one matches
// the server, while a line holding oldKey describes a server whose key has changed since it was
// trusted.
const char *const key = "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01";
const char *const oldKey = "11:22:33:44:55:66:77:88:99:00:11:22:33:44:55:66:77:88:99:00";

std::string Text(const Error &e)
{
    StrBuf b;
    e.Fmt(b);
    return b.Text();
}

// The trust file of one check, in a scratch folder.
struct TrustFile
{
    void Write(const std::string &content) { scratch.Write("trust", content); }
    std::string Read() const { return scratch.Read("trust"); }
    // Searches for the text plus its newline, so a longer line that merely starts with the same
    // text does not count, nor does a last line without a newline. The start is not anchored: a
    // match may begin in the middle of a line.
    bool Has(const std::string &line) const
    {
        std::string content = Read();
        return content.find(line + "\n") != std::string::npos;
    }
    rpcpeer::ScratchDir scratch;
    // Built from scratch, so it must stay declared after it: members are initialised in the order
    // of their declaration.
    std::string path = scratch.Path("trust");
};

// What one check produced. The two flags are kept apart because the return value of CheckServerKey
// and the later answer of ServerKeyVerified come from separate calls and are expected to agree.
struct Checked
{
    bool accepted;
    Error error;
    bool verified;
};

Checked Check(const std::string &trustContent, rpcpeer::Identity identity, TrustFile &file,
              bool writeFile = true)
{
    // With writeFile false the path names a file that does not exist, which is a different case
    // from an empty trust file.
    if (writeFile) file.Write(trustContent);
    RpcService service;
    rpcpeer::Peer peer(identity);
    service.SetEndpoint(peer.TakeEndPoint(), StrRef("ssl:myhost:1666"));
    Rpc rpc(&service);
    Checked result;
    rpc.Connect(&result.error);
    // The same Error goes on to the key check, so it has to be empty here for a later error to be
    // the check's own. An ASSERT macro cannot be used, as it returns without a value and this
    // function returns one.
    EXPECT_FALSE(result.error.Test());
    StrBuf path(file.path.c_str());
    result.accepted = rpc.CheckServerKey(path, &result.error);
    result.verified = rpc.ServerKeyVerified();
    return result;
}

// An empty fingerprint is allowed and gives an encrypted connection that cannot name its key; a
// default Identity stands for a plain connection.
rpcpeer::Identity Encrypted(const char *fingerprint)
{
    rpcpeer::Identity id;
    id.fingerprint = fingerprint;
    id.encryption = "encrypted";
    return id;
}

} // namespace

// A line is found under either address of the server. The marker before the fingerprint matters as
// much as the fingerprint: "=**++**:" trusts the key, while "=******:" with the very same key
// leaves the server unknown.
TEST(RpcServerKey, TrustFileDecides)
{
    std::string numeric = "127.0.0.1:1666";
    std::string written = "myhost:1666";
    struct Case
    {
        const char *what;
        std::string trust;
        const ErrorId *error; // null: accepted
        // The address under which the line was found when the key has changed, and the numeric
        // address when no line applies.
        std::string host;     // the %host% of the error
    } cases[] = {
        {"trusted under the numeric address", numeric + "=**++**:" + key + "\n", nullptr, ""},
        {"trusted under the address as written", written + "=**++**:" + key + "\n", nullptr, ""},
        {"address compared without case", "MYHOST:1666=**++**:" + std::string(key) + "\n", nullptr,
         ""},
        {"changed key", numeric + "=**++**:" + oldKey + "\n",
         &MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED, numeric},
        {"changed key as written", written + "=**++**:" + oldKey + "\n",
         &MsgRpc::WARNINGZVPORTIDENTIFICATIONHASCHANGED, written},
        {"wildcard line trusts nothing", numeric + "=******:" + key + "\n",
         &MsgRpc::AuthenticityHostCantEstablishedMay, numeric},
        {"other server only", "otherhost:1666=**++**:" + std::string(key) + "\n",
         &MsgRpc::AuthenticityHostCantEstablishedMay, numeric},
        {"empty trust file", "", &MsgRpc::AuthenticityHostCantEstablishedMay, numeric},
    };
    for (const Case &c : cases)
    {
        // A new scratch folder for each row, so that no trust line is carried over from the row
        // before.
        TrustFile file;
        Checked r = Check(c.trust, Encrypted(key), file);
        if (!c.error)
        {
            EXPECT_TRUE(r.accepted) << c.what << ": " << Text(r.error);
            EXPECT_FALSE(r.error.Test()) << c.what;
            EXPECT_TRUE(r.verified) << c.what;
            EXPECT_EQ(file.Read(), c.trust) << c.what; // nothing rewritten
            continue;
        }
        EXPECT_FALSE(r.accepted) << c.what;
        EXPECT_FALSE(r.verified) << c.what;
        EXPECT_TRUE(r.error.CheckId(*c.error)) << c.what << ": " << Text(r.error);
        std::string text = Text(r.error);
        EXPECT_NE(text.find("'" + c.host + "'"), std::string::npos) << c.what << ": " << text;
        // The text must show the key the server presented; in the changed key rows the file holds
        // oldKey instead, so this cannot be met by echoing the file.
        EXPECT_NE(text.find(key), std::string::npos) << c.what << ": " << text;
    }
}

TEST(RpcServerKey, MissingTrustFileGivesTheAuthenticityText)
{
    TrustFile file;
    Checked r = Check("", Encrypted(key), file, false);
    EXPECT_FALSE(r.accepted);
    EXPECT_EQ(Text(r.error), "The authenticity of '127.0.0.1:1666' can't be established,\n"
                             "this may be your first attempt to connect to this ZVPORT.\n"
                             "The fingerprint for the key sent to your client is\n" +
                                 std::string(key));
    // A refused check must not leave a trust file behind, or merely trying to connect would alter
    // the user's folder.
    EXPECT_FALSE(std::filesystem::exists(file.path));
}

// A key stored with "=++++++:" is a replacement waiting for its first use. When the server
// presents it, the line is rewritten with "=**++**:", and an older trusted line for the same
// address goes away. In the second row two lines, oldKey trusted and key waiting, end as a single
// trusted line for key.
TEST(RpcServerKey, MatchingReplacementIsPromoted)
{
    struct Case
    {
        const char *what;
        std::string trust;
    } cases[] = {
        {"replacement alone", std::string("127.0.0.1:1666=++++++:") + key + "\n"},
        {"replacement for a scheduled change",
         std::string("127.0.0.1:1666=**++**:") + oldKey + "\n127.0.0.1:1666=++++++:" + key + "\n"},
    };
    for (const Case &c : cases)
    {
        TrustFile file;
        Checked r = Check(c.trust, Encrypted(key), file);
        EXPECT_TRUE(r.accepted) << c.what << ": " << Text(r.error);
        EXPECT_TRUE(r.verified) << c.what;
        EXPECT_TRUE(file.Has(std::string("127.0.0.1:1666=**++**:") + key))
            << c.what << ": " << file.Read();
        EXPECT_EQ(file.Read().find("++++++"), std::string::npos) << c.what << ": " << file.Read();
        EXPECT_EQ(file.Read().find(oldKey), std::string::npos) << c.what << ": " << file.Read();
    }
}

TEST(RpcServerKey, NoFingerprint)
{
    TrustFile file;
    // An encrypted connection that could not say whose key it has is not
    // trusted, whatever the trust file says.
    Checked encrypted =
        Check(std::string("127.0.0.1:1666=**++**:") + key + "\n", Encrypted(""), file);
    EXPECT_FALSE(encrypted.accepted);
    EXPECT_FALSE(encrypted.verified);
    // A refusal alone would not do: the error must be fatal although the trust file holds a valid
    // line for this address.
    EXPECT_TRUE(encrypted.error.IsFatal());

    // A plain connection has no key to check.
    Checked plain = Check("", rpcpeer::Identity(), file);
    // This check has overwritten the file with empty content, so acceptance cannot come from the
    // trust line of the first half.
    EXPECT_TRUE(plain.accepted);
    EXPECT_FALSE(plain.error.Test());
    EXPECT_TRUE(plain.verified);
}

TEST(RpcServerKey, NotConnectedHasNothingToCheck)
{
    RpcService service;
    Rpc rpc(&service);
    Error e;
    StrBuf path("/nonexistent/trust");
    // Connect is never called, so the check succeeds without needing the trust file, whose path
    // leads nowhere.
    EXPECT_TRUE(rpc.CheckServerKey(path, &e));
    EXPECT_FALSE(e.Test());
}

} // namespace rpctrust_test

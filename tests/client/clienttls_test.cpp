// The client command cycle over TLS against the loopback test server: the
// server key is checked against the trust file before anything is sent, a
// failed check (also one during discovery) keeps every later command from
// going out, and a failed handshake ends the connection.

#include "client/client.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "clientserver_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"

namespace clienttls_test
{

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace
{

std::string Text(const Error &e)
{
    StrBuf text;
    e.Fmt(&text);
    return text.Text();
}

// TLS is always built: a client that says otherwise fails the test.
#define REQUIRE_TLS(e)                                                                             \
    ASSERT_FALSE((e).CheckIds(MsgRpc::TryingUseSSLWhenSSL)) << "no TLS transport in this build"

class ClientTlsTest : public ClientServerTest
{
protected:
    std::string Numeric() const { return "127.0.0.1:" + std::to_string(server->Port()); }
    void Trust(const std::string &fingerprint)
    {
        WriteFile("home/trust", Numeric() + "=**++**:" + fingerprint + "\n");
    }
};

TEST_F(ClientTlsTest, TrustedKeyLetsDiscoveryAndCommandsThrough)
{
    StartServer("", true);
    Trust(server->Fingerprint());
    Client client;
    Error e;
    client.Init(&e);
    REQUIRE_TLS(e);
    ASSERT_FALSE(e.Test()) << Text(e) << server->Log();
    RecordingUser ui;
    client.Run("info", &ui);
    client.Run("info", &ui);
    // The local trust command sees the key trusted and sends nothing.
    RecordingUser trust;
    client.Run("trust", &trust);
    EXPECT_THAT(trust.With("text:"), ElementsAre("text: Trust already established.\n"));
    EXPECT_EQ(client.Final(&e), 0) << Text(e);
    EXPECT_THAT(ui.With("message:"), IsEmpty());
    EXPECT_THAT(Commands(), ElementsAre("discover", "info", "info"));
}

TEST_F(ClientTlsTest, UntrustedKeySendsNoCommand)
{
    struct Row
    {
        const char *what;
        bool discover; // without a charset the key is first checked by discovery
        bool mismatch; // a trusted key that differs, else none at all
        const char *text;
    } rows[] = {
        {"unknown key", false, false, "The authenticity of '"},
        {"unknown key after discovery", true, false, "The authenticity of '"},
        {"changed key", false, true, "WARNING ZVPORT IDENTIFICATION HAS CHANGED!"},
        {"changed key after discovery", true, true, "WARNING ZVPORT IDENTIFICATION HAS CHANGED!"},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        SetVariable("ZVCHARSET", row.discover ? nullptr : "none");
        StartServer("", true);
        if (row.mismatch)
            Trust("00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33");
        else
            WriteFile("home/trust", "");

        Client client;
        Error e;
        client.Init(&e);
        REQUIRE_TLS(e);
        ASSERT_FALSE(e.Test()) << Text(e);
        RecordingUser first, second;
        client.Run("info", &first);
        client.Run("info", &second);
        for (RecordingUser *ui : {&first, &second})
        {
            const std::vector<std::string> messages = ui->With("message:");
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_THAT(messages[0], HasSubstr(row.text));
            EXPECT_THAT(messages[0], HasSubstr(Numeric()));
            EXPECT_THAT(messages[0], HasSubstr(server->Fingerprint()));
            EXPECT_THAT(messages[0], HasSubstr("'zv trust'"));
        }
        EXPECT_EQ(client.GetErrors(), 2);
        client.Final(&e);
        EXPECT_THAT(Commands(), IsEmpty());
        for (const LoggedMessage &m : Received())
            EXPECT_NE(ValueOf(m, "func").rfind("user-", 0), 0u) << ValueOf(m, "func");
        server.reset();
    }
}

TEST_F(ClientTlsTest, TrustingTheKeyLaterLetsTheNextConnectionThrough)
{
    SetVariable("ZVCHARSET", "none");
    StartServer("", true);
    Client client;
    Error e;
    client.Init(&e);
    REQUIRE_TLS(e);
    RecordingUser ui;
    client.Run("info", &ui);
    client.Final(&e);
    EXPECT_THAT(Commands(1), IsEmpty());

    Trust(server->Fingerprint());
    Error again;
    client.Init(&again);
    ASSERT_FALSE(again.Test()) << Text(again);
    RecordingUser next;
    client.Run("info", &next);
    EXPECT_EQ(client.Final(&again), 0) << Text(again);
    EXPECT_THAT(Commands(2), ElementsAre("info"));
}

TEST_F(ClientTlsTest, FailedHandshakeEndsTheConnection)
{
    SetVariable("ZVCHARSET", "none");
    StartServer("");
    // TLS to a server that speaks only plain frames.
    SetVariable("ZVPORT", ("ssl:" + server->Address()).c_str());
    Client client;
    Error e;
    client.Init(&e);
    REQUIRE_TLS(e);
    EXPECT_TRUE(e.Test());
    RecordingUser ui;
    client.Run("info", &ui);
    EXPECT_THAT(ui.With("error:"), ElementsAre("error: Programming error:  Run() after Final()"));
    EXPECT_THAT(Received(), IsEmpty());
    EXPECT_THAT(Commands(), IsEmpty());
}

} // namespace

} // namespace clienttls_test

#undef REQUIRE_TLS

// The personal-server helper's prepare steps against the loopback test
// server: a clone of a remote spec read field by field, a remote without
// that spec, a remote that does not allow clones, and a login failure
// counted while the remote specs are listed.

#include <string>

#include <gtest/gtest.h>

#include "client/serverhelper.h"
#include "client/serverhelperapi.h"
#include "support/error.h"
#include "tests/client/clientserver_fixture.h"

namespace serverhelper_server_test
{

namespace
{

std::string FmtOf(const Error &e)
{
    StrBuf text;
    e.Fmt(text);
    return text.Text();
}

class ServerHelperServerTest : public ClientServerTest
{
protected:
    // A remote with these facts and commands (JSON members).
    void StartRemote(const char *allowFetch, const std::string &commands)
    {
        // The info reply is always present, as the helper learns case handling and clone
        // permission from it. Further commands are JSON members put in after a comma; with none
        // given the comma is left out too, which keeps the scenario valid JSON.
        StartServer(std::string(R"({"commands": {"info": [[["caseHandling", "insensitive"], )") +
                    R"(["allowFetch", ")" + allowFetch + R"("], ["func", "client-FstatInfo"]]])" +
                    (commands.empty() ? "" : ", ") + commands + "}}");
    }
    // Pairs a helper bound to a directory with one bound to the test server's port. The remote
    // helper is gone when this returns, so the tests look at what was stored in the local one. The
    // return value is 1 when the remote is prepared and 0 when it is refused, with the reason in
    // e.
    int PrepareRemote(ServerHelperApi &local, const char *name, Error *e)
    {
        local.SetDvcsDir(PathOf("work/p").c_str(), e);
        ServerHelperApi remote(e);
        remote.SetPort(server->Address().c_str(), e);
        local.SetUser("bob");
        return local.PrepareToCloneRemote(&remote, name, &ui, e);
    }
    RecordingUser ui;
};

// Follows each field of the two replies into the helper: "insensitive" becomes -C1, allowFetch "2"
// becomes 1, and the numbered fields DepotMap0 and DepotMap1 become two entries of one map. The
// depot name is the first part of the mapped path, "depot" for //depot/main/....
TEST_F(ServerHelperServerTest, CloneOfARemoteSpec)
{
    StartRemote("2", R"("remotes": [[["RemoteID", "shared"], ["func", "client-FstatInfo"]]],
        "remote": [[["RemoteID", "shared"], ["Options", "unlocked"], ["Description", "d\n"],
                    ["DepotMap0", "//depot/main/... //depot/main/..."],
                    ["DepotMap1", "-//depot/main/x/... //depot/main/x/..."],
                    ["ArchiveLimits0", "//depot/... 3"], ["func", "client-FstatInfo"]]])");
    Error e;
    ServerHelperApi local(&e);
    // The field checks below mean nothing without a prepared remote, so the test stops here on
    // failure and prints the helper's error.
    ASSERT_EQ(PrepareRemote(local, "shared", &e), 1) << FmtOf(e);
    ServerHelper *h = local.Helper();
    EXPECT_TRUE(h->state & ServerHelper::RemotePrepared);
    EXPECT_STREQ(h->caseFlag.Text(), "-C1");
    EXPECT_EQ(h->allowFetch, 1);
    EXPECT_STREQ(h->remoteId.Text(), "shared");
    EXPECT_STREQ(h->depot.Text(), "depot");
    EXPECT_EQ(h->depotMap.VarCount(), 2);
    EXPECT_EQ(h->archiveLimits.VarCount(), 1);
    EXPECT_STREQ(h->options.Text(), "unlocked");

    // A second prepare on the same helper is refused.
    Error again;
    // The server still answers as before, so the refusal comes from the state the first call left
    // in the helper. A fresh Error keeps the compared text to this call.
    EXPECT_EQ(PrepareRemote(local, "shared", &again), 0);
    EXPECT_EQ(FmtOf(again), "Remote 'shared' is already cached");
}

TEST_F(ServerHelperServerTest, RemoteWithoutTheSpec)
{
    StartRemote("2", R"("remotes": [])");
    Error e;
    ServerHelperApi local(&e);
    // Clones are allowed here and the list of specs is empty, so the refusal must name the spec
    // and not the permission.
    EXPECT_EQ(PrepareRemote(local, "missing", &e), 0);
    EXPECT_EQ(FmtOf(e),
              "Remote server '" + server->Address() + "' does not have a remote spec 'missing'");
}

TEST_F(ServerHelperServerTest, RemoteThatDoesNotAllowClones)
{
    // A value of "1" is not enough for cloning, while "2" is in the other tests. No spec commands
    // are scripted, because the refusal is expected on the info facts.
    StartRemote("1", "");
    Error e;
    ServerHelperApi local(&e);
    EXPECT_EQ(PrepareRemote(local, "shared", &e), 0);
    EXPECT_EQ(FmtOf(e), "Remote server '" + server->Address() +
                            "' not configured to clone (server.allowfetch).");
}

// The server's login complaint is counted and held back, and the caller gets an error that tells
// how to log in. That text is put together from the user set on the local helper, "bob", and the
// remote's address.
TEST_F(ServerHelperServerTest, LoginFailureWhileListingRemotes)
{
    StartRemote("2",
                R"("remotes": [{"message": "Quarnel password (ZVPASSWD) invalid or unset."}])");
    Error e;
    ServerHelperApi local(&e);
    EXPECT_EQ(PrepareRemote(local, "shared", &e), 0);
    EXPECT_EQ(local.Helper()->loginFailures, 1);
    const std::string text = FmtOf(e);
    EXPECT_NE(text.find("run 'zv -u bob -p " + server->Address() + " login' to authenticate"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("'bob' is not currently logged in to '" + server->Address() + "'"),
              std::string::npos);
    // The raw server message must not reach the user as well, or the same failure would be
    // reported twice.
    EXPECT_TRUE(ui.With("error").empty());
}

} // namespace

} // namespace serverhelper_server_test

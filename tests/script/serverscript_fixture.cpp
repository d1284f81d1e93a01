// The loopback-server fixture of the scripting tests (see
// serverscript_fixture.h).

#include "serverscript_fixture.h"

// Gives each test a scratch environment and, once the test calls StartServer(), a loopback server
// that uses TLS when the test parameter is true. StartServer() relies on the folder SetUp() made.
void ScriptFixture::ServerScriptTest::SetUp()
{
    ASSERT_TRUE(environment.Make(folderPrefix));
    for (const char *name :
         {"ZVENVIRO", "ZVCONFIG", "ZVPORT", "ZVCLIENT", "ZVUSER", "ZVHOST", "ZVCHARSET",
          "ZVTICKETS", "ZVPASSWD", "ZVLANGUAGE", "ZVEXTENSIONS", "ZVCLIENTPATH"})
        environment.Set(name, nullptr);
    environment.Set("ZVTRUST", environment.PathOf("home/trust").c_str());
    environment.Set("ZVTICKETS", environment.PathOf("home/tickets").c_str());
}

void ScriptFixture::ServerScriptTest::TearDown()
{
    // Does nothing if the test never started a server.
    server.reset();
    environment.Restore();
}

void ScriptFixture::ServerScriptTest::StartServer(const std::string &scenario)
{
    testserver::Options options;
    options.tls = GetParam();
    server = std::make_unique<testserver::TestServer>(options);
    std::string error;
    // A failed assertion here leaves only StartServer(); the calling test runs on.
    ASSERT_TRUE(server->SetScenario(scenario, &error)) << error;
    ASSERT_TRUE(server->Start(&error)) << error;
    // Written after Start(), since the entry, in the file ZVTRUST names, holds the running
    // server's port.
    if (options.tls)
        environment.WriteFile("home/trust", "127.0.0.1:" + std::to_string(server->Port()) +
                                                "=**++**:" + server->Fingerprint() + "\n");
}

// Client extensions in a client against the loopback test server: the
// hooks around commands (a rejected command counts as failed, a replaced
// one is not sent), the server's switch, and the single-sign-on request
// answered by an extension (the setting's first word names it, the other
// words reach its loginSSO, and so do the request's variables and data).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <gmock/gmock.h>

#include "client/client.h"
#include "client/clientscript.h"
#include "clientserver_fixture.h"
#include "script/extensionloader.h"

namespace extensionclient_test
{

namespace
{

class ExtensionSsoTest : public ClientServerTest
{
protected:
    void SetUp() override
    {
        ClientServerTest::SetUp();
        ExtensionLoader::Install();
    }
    void TearDown() override
    {
        ClientScript::SetFactory(nullptr);
        ClientServerTest::TearDown();
    }

    void Run(const char *command, ClientUser *ui, bool extensions)
    {
        Client client;
        Error e;
        if (extensions) client.EnableExtensions(&e);
        client.Init(&e);
        ASSERT_FALSE(e.Test()) << server->Log();
        client.Run(command, ui);
        client.Final(&e);
    }
};

TEST_F(ExtensionSsoTest, HooksAroundCommands)
{
    WriteFile("hooks.lua.53", R"(
local C = Vorla.Core.Client
function preCommand()
    local f = C.GetVar('func')
    if f == 'one' then return C.Action.FAIL end
    if f == 'two' then return C.Action.REPLACE end
    return C.Action.PASS
end
function postCommand()
    C.ClientMsg('after ' .. C.GetVar('func'))
    return C.Action.PASS
end
)");
    ::chmod(PathOf("hooks.lua.53").c_str(), 0600);
    SetVariable("ZVCHARSET", "none");
    SetVariable("ZVEXTENSIONS", PathOf("hooks.lua.53").c_str());
    for (const bool serverAllows : {true, false})
    {
        SCOPED_TRACE(serverAllows);
        StartServer(serverAllows ? "" : R"({"protocol": [["server2", "46"],
                                                          ["extensionsEnabled", "0"]]})");
        Client client;
        Error e;
        client.EnableExtensions(&e);
        client.Init(&e);
        ASSERT_FALSE(e.Test()) << server->Log();
        RecordingUser ui;
        for (const char *command : {"one", "two", "three"})
            client.Run(command, &ui);
        client.Final(&e);
        if (serverAllows)
        {
            EXPECT_EQ(client.GetErrors(), 1);
            EXPECT_THAT(ui.With("message: "),
                        ::testing::ElementsAre("message: Command rejected in 'preCommand' by "
                                               "client Extension (" +
                                                   PathOf("hooks.lua.53") + ").",
                                               "message: Client Extension message (" +
                                                   PathOf("hooks.lua.53") + "): after three"));
            EXPECT_THAT(Commands(), ::testing::ElementsAre("discover", "three"));
        }
        else
        {
            EXPECT_EQ(client.GetErrors(), 0);
            EXPECT_THAT(Commands(), ::testing::ElementsAre("discover", "one", "two", "three"));
        }
        server.reset();
    }
}

TEST_F(ExtensionSsoTest, LoginSSOAnswersTheRequest)
{
    WriteFile("sso.lua.53", R"(
function loginSSO(argc, argv, vars, data)
    if data == 'refuse' then return false, 'refused' end
    if data == 'broken' then error('broken', 0) end
    return true, table.concat({argc, argv[1], argv[2], vars.user, data}, '|')
end
)");
    ::chmod(PathOf("sso.lua.53").c_str(), 0600);
    WriteFile("helper.sh", "#!/bin/sh\nprintf 'from-command'\n");
    ::chmod(PathOf("helper.sh").c_str(), 0700);
    StartServer(R"({"commands": {
        "sso": [[["func", "client-SSO"], ["confirm", "dm-Sso"], ["user", "bruno"],
                 ["data", "token-data"]],
                {"expect": "dm-Sso", "vars": {"status": "pass",
                                              "sso": "3|one|two words|bruno|token-data"}}],
        "refuse": [[["func", "client-SSO"], ["confirm", "dm-Sso"], ["data", "refuse"]],
                   {"expect": "dm-Sso", "vars": {"status": "pass", "sso": ""}}],
        "broken": [[["func", "client-SSO"], ["confirm", "dm-Sso"], ["data", "broken"]],
                   {"expect": "dm-Sso", "vars": {"status": "fail", "sso": ""}}],
        "command": [[["func", "client-SSO"], ["confirm", "dm-Sso"]],
                    {"expect": "dm-Sso", "vars": {"status": "pass", "sso": "from-command"}}]}})");

    RecordingUser ui;
    SetVariable("ZVLOGINSSO", (PathOf("sso.lua.53") + " one 'two words'").c_str());
    Run("sso", &ui, true);
    Run("refuse", &ui, true);
    Run("broken", &ui, true);
    // Without extensions, or when the first word names no extension, the
    // setting is a command.
    SetVariable("ZVLOGINSSO", PathOf("helper.sh").c_str());
    Run("command", &ui, true);
    EXPECT_TRUE(LogLines("mismatch").empty()) << server->Log();
}

// A setting of blanks alone: with extensions on, the request fails with
// the text that says so; without them it is an empty command, which fails
// without a word.
TEST_F(ExtensionSsoTest, BlankSettingFailsTheRequest)
{
    struct Case
    {
        const char *setting;
        bool extensions;
        const char *command; // the scenario's command, with the answer it expects
    } cases[] = {
        {"   ", true, "words"},
        {" \t ", true, "words"},
        {"   ", false, "empty"},
    };
    StartServer(R"({"commands": {
        "words": [[["func", "client-SSO"], ["confirm", "dm-Sso"]],
                  {"expect": "dm-Sso", "vars": {"status": "fail",
                                                "sso": "Bad ZVEXTENSION:  no words"}}],
        "empty": [[["func", "client-SSO"], ["confirm", "dm-Sso"]],
                  {"expect": "dm-Sso", "vars": {"status": "fail", "sso": ""}}]}})");
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string("'") + c.setting + "' extensions " +
                     (c.extensions ? "on" : "off"));
        SetVariable("ZVLOGINSSO", c.setting);
        RecordingUser ui;
        Run(c.command, &ui, c.extensions);
    }
    EXPECT_EQ(AnyLog("sso=Bad%20ZVEXTENSION:%20%20no%20words").size(), 2u) << server->Log();
    EXPECT_TRUE(AnyLog("mismatch").empty()) << server->Log();
}

TEST_F(ExtensionSsoTest, UntrustedExtensionIsNotAsked)
{
    // Others may write it: refused, so the setting runs as a command (which
    // does not exist here, and fails).
    WriteFile("open.lua.53", "function loginSSO() return true, 'from-extension' end");
    ::chmod(PathOf("open.lua.53").c_str(), 0666);
    StartServer(R"({"commands": {
        "sso": [[["func", "client-SSO"], ["confirm", "dm-Sso"]],
                {"expect": "dm-Sso", "vars": {"status": "fail"}}]}})");
    RecordingUser ui;
    SetVariable("ZVLOGINSSO", PathOf("open.lua.53").c_str());
    Run("sso", &ui, true);
    EXPECT_TRUE(LogLines("mismatch").empty()) << server->Log();
}

} // namespace

} // namespace extensionclient_test

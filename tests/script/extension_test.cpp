// Client extensions: which script files the loader takes (exact names,
// trusted places only, the walk up), the hook results and their messages,
// the client-extension API in Vorla.Core.Client and the loginSSO bridge.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientapi.h"
#include "client/clientuser.h"
#include "script/extensionloader.h"
#include "script_fixture.h"
#include "support/environment.h"
#include "tests/testenv/unprivileged.h"

namespace extension_test
{

using namespace ScriptFixture;

namespace
{

// Records what an extension hands to the user.
class RecordingUser : public ClientUser
{
public:
    // Messages, errors and prompts go to separate lists, so a test can tell by which route an
    // extension's text arrived.
    void Message(Error *err) override { messages.push_back(Line(*err)); }
    void HandleError(Error *err) override { errors.push_back(Line(*err)); }
    void Prompt(Error *msg, StrBuf &rsp, int noEcho, Error *) override
    {
        prompts.push_back(Line(*msg) + (noEcho ? " (no echo)" : ""));
        rsp.Set("answer");
    }
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<std::string> prompts;

private:
    // Info messages too (Text gives only errors).
    static std::string Line(const Error &e)
    {
        StrBuf text;
        e.Fmt(text);
        std::string line(text.Text(), text.Length());
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
};

// Gives each test a private folder for script files and builds loaders over it. A test writes its
// files with Script, makes a loader with Loader, changes that loader's client through LastClient
// if needed, then searches or loads. Loading takes over the client's settings as they are at that
// moment, so the order counts.
class ExtensionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = MakeTempDir();
        // The loader turns down a folder that group or others may write to, so the mode is set
        // outright here; with a looser one the scripts inside would not be found.
        chmod(dir.c_str(), 0700);
    }
    void TearDown() override { RemoveTree(dir); }

    // A loader for names in a client whose current directory is cwd.
    std::unique_ptr<ExtensionLoader> Loader(const char *names, const std::string &cwd,
                                            const char *ticket = nullptr)
    {
        // Each loader with a client and settings of its own.
        environments.push_back(std::make_unique<Environment>());
        // The vector holds pointers, so this reference and the address given to the client stay
        // good when a later loader makes the vector grow.
        Environment &env = *environments.back();
        env.Override("ZVEXTENSIONS", names);
        if (ticket) env.Override("ZVEXTENSIONTICKET", ticket);
        clients.push_back(std::make_unique<Client>(&env));
        Client *client = clients.back().get();
        client->SetCwd(StrRef(cwd.c_str()));
        return std::make_unique<ExtensionLoader>(client, &env);
    }

    // Writes the script first and sets its mode after, so a mode that denies writing, such as 0,
    // still leaves a complete file. Using a name again replaces the text, as long as the old mode
    // lets the file be written. The returned path is what the loader's messages quote.
    std::string Script(const std::string &name, const std::string &text, unsigned mode = 0600)
    {
        const std::string path = dir + "/" + name;
        WriteFile(path, text);
        chmod(path.c_str(), mode);
        return path;
    }

    // The client of the newest loader; a test with two loaders gets the second one's after the
    // second Loader call.
    Client *LastClient() { return clients.back().get(); }

    std::string dir;
    // Declared before clients, so the clients, which point at these, are destroyed first.
    std::vector<std::unique_ptr<Environment>> environments;
    std::vector<std::unique_ptr<Client>> clients;
};

} // namespace

// Type 1 goes to names that end in exactly .lua.53, case included. Further dots in the name or in
// a folder do no harm, as in /x/a.b.lua.53, while lua.53 alone lacks the part in front and gives
// 0.
TEST(ExtensionLoaderTest, ScriptTypeOfAPath)
{
    const struct
    {
        const char *path;
        int type;
    } cases[] = {
        {"myext.lua.53", 1},   {"myext.LUA.53", 0}, {"dir.d/audit.lua.53", 1},
        {"myext.lua.54", 0},   {"lua.53", 0},       {"myext.lua", 0},
        {"my ext.lu a.53", 0}, {"a..53", 0},        {"/x/a.b.lua.53", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExtensionLoader::ScriptType(c.path), c.type) << c.path;
}

TEST_F(ExtensionTest, OnlyExactNamesFromTrustedPlacesLoad)
{
    // Prefixes name nothing; the walk up reaches the parent and stops at
    // the first directory others may write (the temporary folder's).
    const std::string sub = dir + "/sub";
    mkdir(sub.c_str(), 0700);
    WriteFile(sub + "/audit.lua.53", "");
    chmod((sub + "/audit.lua.53").c_str(), 0600);
    const std::string upper = Script("audit.lua.53", "");
    Script("audit2.lua.53", "");
    Script("shared.lua.53", "", 0664);
    // shared.lua.53 is recognised despite the space before it, since a warning names it; bare
    // audit and the empty entry after the last comma add nothing to found.
    std::unique_ptr<ExtensionLoader> loader = Loader("audit.lua.53, audit, shared.lua.53,", sub);
    const std::vector<std::string> found = loader->FindScripts(sub, true);
    EXPECT_EQ(found, (std::vector<std::string>{sub + "/audit.lua.53", upper}));
    const std::string untrusted = "Client extension " + dir +
                                  "/shared.lua.53 ignored: it must belong to you or to root and "
                                  "not be writable by group or others.";
    bool warned = false;
    for (const std::string &warning : loader->Warnings())
        warned = warned || warning == untrusted;
    EXPECT_TRUE(warned) << ::testing::PrintToString(loader->Warnings());

    // A folder others may write ends the search before its files.
    chmod(dir.c_str(), 0770);
    // Group may now write to dir, so upper is dropped although its own mode is still 0600. A fresh
    // loader keeps its warnings apart from the earlier ones.
    std::unique_ptr<ExtensionLoader> open = Loader("audit.lua.53", sub);
    EXPECT_EQ(open->FindScripts(sub, true), (std::vector<std::string>{sub + "/audit.lua.53"}));
    ASSERT_FALSE(open->Warnings().empty());
    EXPECT_EQ(open->Warnings().back(),
              "Client extensions are not looked for in " + dir +
                  " or above: it must belong to you or to root and not be writable by group or "
                  "others.");
    // Back to a private folder, or the absolute path below would lie in one the loader distrusts.
    chmod(dir.c_str(), 0700);

    // An absolute name names its file only.
    std::unique_ptr<ExtensionLoader> absolute = Loader(upper.c_str(), sub);
    // sub holds a file of the same name, but an absolute name skips the walk.
    EXPECT_EQ(absolute->FindScripts(sub, true), (std::vector<std::string>{upper}));
}

TEST_F(ExtensionTest, HookResults)
{
    const struct
    {
        const char *body; // of preCommand, or of postCommand when post
        bool post;
        // count is how many scripts had the hook run, action the combined verdict: in these cases
        // 0 is ABORT, 1 FAIL, 2 PASS and 3 REPLACE. A first script that passes lets the second
        // run, giving 2 and 2; the other outcomes stop at the first, so count stays 1.
        int count;
        int action;
        // A float such as 2.0 is not taken for PASS but counts as no return, while the string '2'
        // is reported as bad data. %s stands for the first script's path, filled in below; level 0
        // in the error call keeps a position out of Lua's message.
        const char *error;
    } cases[] = {
        {"return Vorla.Core.Client.Action.PASS", false, 2, 2, ""},
        {"return Vorla.Core.Client.Action.REPLACE", false, 1, 3, ""},
        {"return Vorla.Core.Client.Action.ABORT", false, 1, 0, ""},
        {"return Vorla.Core.Client.Action.FAIL", false, 1, 1,
         "Command rejected in 'preCommand' by client Extension (%s)."},
        {"return Vorla.Core.Client.Action.REPLACE", true, 1, 1,
         "Extension '%s:0' has a coding error:  Client Extension can't return REPLACE for the "
         "postCommand hook"},
        {"", false, 1, 1, "Client Extension (%s) failed:  no return from callback"},
        {"return 2.0", false, 1, 1, "Client Extension (%s) failed:  no return from callback"},
        {"return '2'", false, 1, 1,
         "Extension '%s:0' has a coding error:  Callback returned bad data: cb: 'preCommand', "
         "err: the value is not an integer"},
        {"error('broken', 0)", false, 1, 1,
         "Client Extension (%s) failed:  Lua runtime error:  broken."},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.body);
        const char *hook = c.post ? "postCommand" : "preCommand";
        const std::string first =
            Script("first.lua.53", std::string("function ") + hook + "() " + c.body + " end");
        // Asked only when the first passes.
        Script("second.lua.53",
               std::string("function ") + hook + "() return Vorla.Core.Client.Action.PASS end");
        std::unique_ptr<ExtensionLoader> loader = Loader("first.lua.53,second.lua.53", dir);
        Error e;
        loader->LoadScripts(false, &e);
        ASSERT_FALSE(e.Test()) << Text(e);
        // Both load even when the hook is bound to fail: the bodies run when the hook is called,
        // not at load.
        ASSERT_EQ(loader->Loaded().size(), 2u);
        RecordingUser user;
        const std::pair<int, int> result = loader->RunHook(hook, "info", &user, c.post, &e);
        EXPECT_EQ(result.first, c.count);
        EXPECT_EQ(result.second, c.action);
        std::string expected = c.error;
        if (const size_t at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, first);
        EXPECT_EQ(Text(e), expected);
        // A hook nobody defines runs nothing.
        Error none;
        // No script ran, and the verdict is still PASS: the pair is 0 and 2.
        EXPECT_EQ(loader->RunHook("otherHook", "info", &user, false, &none),
                  (std::pair<int, int>(0, 2)));
    }
}

TEST_F(ExtensionTest, ClientApi)
{
    // The script packs its checks into one message. pcall catches the failed write to Action.PASS,
    // so readonly is true, and PASS still reads 2. argc is 0 because RunHook is given a command
    // name and no arguments, an unknown variable is nil, and the last value is true when the
    // extension switches are absent.
    const std::string path = Script("api.lua.53", R"(
local C = Vorla.Core.Client
function preCommand()
    C.ClientMsg('hello ' .. C.GetVar('func'))
    C.ClientError('bad')
    local answer = C.ClientPrompt('name?', true)
    local readonly = not pcall(function() C.Action.PASS = 7 end)
    local parts = {answer, tostring(readonly), tostring(C.Action.PASS), tostring(C.GetVar('argc')),
                   tostring(C.GetVar('nothing')), C.GetVar('sourcePath'), '[' .. C.GetVar('ticket') .. ']',
                   tostring(Vorla.Core.ZVAPI.ClientApi == nil or
                            Vorla.Core.ZVAPI.ClientApi.EnableExtensions == nil)}
    C.ClientMsg(table.concat(parts, ' '))
    return C.Action.PASS
end
-- Outside a hook nobody is told.
C.ClientMsg('at load')
)");
    std::unique_ptr<ExtensionLoader> loader = Loader("api.lua.53", dir);
    // A password is set so that the empty ticket in the result comes from the missing setting, not
    // from a missing password.
    LastClient()->SetPassword(StrRef("secret"), true);
    Error e;
    loader->LoadScripts(false, &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    RecordingUser user;
    EXPECT_EQ(loader->RunHook("preCommand", "info", &user, false, &e), (std::pair<int, int>(1, 2)))
        << Text(e);
    const std::string name = "Client Extension message (" + path + "): ";
    EXPECT_EQ(user.messages,
              (std::vector<std::string>{name + "hello info",
                                        name + "answer true 2 0 nil " + path + " [] true"}));
    EXPECT_EQ(user.errors, (std::vector<std::string>{name + "bad"}));
    EXPECT_EQ(user.prompts, (std::vector<std::string>{"Client Extension prompt (" + path +
                                                      "): name? (no echo)"}));

    // The ticket only with the user's setting.
    Script("ticket.lua.53", "function preCommand() Vorla.Core.Client.ClientMsg("
                            "Vorla.Core.Client.GetVar('ticket')) return 2 end");
    std::unique_ptr<ExtensionLoader> allowed = Loader("ticket.lua.53", dir, "1");
    // This loader has a new client, so the password must be set again; the earlier one went to the
    // first loader's client.
    LastClient()->SetPassword(StrRef("secret"), true);
    allowed->LoadScripts(false, &e);
    RecordingUser told;
    allowed->RunHook("preCommand", "info", &told, false, &e);
    EXPECT_EQ(told.messages, (std::vector<std::string>{"Client Extension message (" + dir +
                                                       "/ticket.lua.53): secret"}));
}

TEST_F(ExtensionTest, ScriptConnectionsStartWithTheClientsSettings)
{
    Script("conn.lua.53", R"(
function preCommand()
    local api = Vorla.Core.ZVAPI.ClientApi.new()
    Vorla.Core.Client.ClientMsg(api:GetPort() .. ' ' .. api:GetUser())
    return 2
end
)");
    std::unique_ptr<ExtensionLoader> loader = Loader("conn.lua.53", dir);
    // These values must be in place before LoadScripts, which takes them over for the connections
    // a script will make.
    Client *client = LastClient();
    ClientSettings &settings = client->Settings();
    settings.SetPort(StrRef("ssl:depot:1717"));
    settings.SetLanguage(StrRef("fr"));
    settings.SetHost(StrRef("desk7"));
    client->SetUser(StrRef("bruno"));
    settings.SetVersion(StrRef("2026.2/77"));
    settings.SetCharset(StrRef("utf8"));
    settings.SetClient(StrRef("bruno-ws"));
    Error e;
    loader->LoadScripts(false, &e);
    ASSERT_EQ(loader->Loaded().size(), 1u) << Text(e);
    // The values at load time count, not later ones.
    settings.SetPort(StrRef("changed:1"));
    client->SetUser(StrRef("changed"));

    RecordingUser user;
    EXPECT_EQ(loader->RunHook("preCommand", "info", &user, false, &e), (std::pair<int, int>(1, 2)))
        << Text(e);
    EXPECT_EQ(user.messages, (std::vector<std::string>{"Client Extension message (" + dir +
                                                       "/conn.lua.53): ssl:depot:1717 bruno"}));

    // The script shows just port and user; running the stored set-up on a plain ClientApi lets the
    // test check the seven values.
    const auto &setups = loader->Loaded()[0]->ClientApiSetups();
    ASSERT_EQ(setups.size(), 1u);
    ClientApi api;
    setups[0](api);
    auto text = [](const StrPtr &value) { return std::string(value.Text(), value.Length()); };
    EXPECT_EQ(text(api.GetPort()), "ssl:depot:1717");
    EXPECT_EQ(text(api.GetLanguage()), "fr");
    EXPECT_EQ(text(api.GetHost()), "desk7");
    EXPECT_EQ(text(api.GetUser()), "bruno");
    EXPECT_EQ(text(api.GetVersion()), "2026.2/77");
    EXPECT_EQ(text(api.GetCharset()), "utf8");
    EXPECT_EQ(text(api.GetClient()), "bruno-ws");
}

TEST_F(ExtensionTest, ExtensionSwitchesUntilTheyAreRemoved)
{
    // The set-up puts the switches on the script's own connections; the
    // loader removes them before a script runs (the test above sees nil).
    Error e;
    // Built without the loader, which would have removed the switches already.
    ExtensionClient extension(1, 20191, std::make_unique<ExtensionCallerDataC>(), &e);
    ASSERT_FALSE(e.Test()) << Text(e);
    ClientApi *made = nullptr;
    // Catches the address of the object that T.new() makes, so C++ can read its state. The global
    // api keeps it alive between the script runs.
    extension.ConfigBinding(0, zvscript::ClientApiSetup([&made](ClientApi &api) { made = &api; }),
                            &e);
    ASSERT_TRUE(extension.runString(R"(
local T = Vorla.Core.ZVAPI.ClientApi
api = T.new()
failed = T.EnableExtensions(api)
)",
                                    &e))
        << Text(e);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ExtensionsEnabled(), 1);
    ASSERT_TRUE(extension.runString("assert(failed == false) "
                                    "Vorla.Core.ZVAPI.ClientApi.DisableExtensions(api)",
                                    &e))
        << Text(e);
    EXPECT_EQ(made->ExtensionsEnabled(), 0);

    extension.RemoveExtensionSwitches();
    EXPECT_TRUE(extension.runString("local T = Vorla.Core.ZVAPI.ClientApi "
                                    "assert(T.EnableExtensions == nil and "
                                    "T.DisableExtensions == nil and T.new ~= nil)",
                                    &e))
        << Text(e);
}

TEST_F(ExtensionTest, LoginBridge)
{
    // The callback returns a boolean and then a string, and data picks the branch. With true the
    // string becomes the result; the odd branch breaks the rule by putting a string first.
    Script("sso.lua.53", R"(
function loginSSO(argc, argv, vars, data)
    if data == 'refuse' then return false, 'no' end
    if data == 'odd' then return 'yes' end
    if data == 'order' then
        local names = {}
        for name, value in pairs(vars) do names[#names + 1] = name .. '=' .. value end
        return true, #vars .. ':' .. table.concat(names, ' ')
    end
    return true, table.concat({argc, argv[1], vars.user, data}, ',')
end
)");
    Script("none.lua.53", "x = 1");
    std::unique_ptr<ExtensionLoader> loader = Loader("sso.lua.53,none.lua.53", dir);
    Error e;
    loader->LoadScripts(false, &e);
    ASSERT_EQ(loader->Loaded().size(), 2u) << Text(e);
    // argc is passed as given and not counted from the list: 2 with the single word shows up as
    // 2,word in the result.
    auto call = [&](size_t which, const char *data, StrBuf &result, Error *error)
    {
        StrBuf in;
        in.Set(data);
        return loader->Loaded()[which]->ClientData()->loginSSO(in, result, 2, {"word"},
                                                               {{"user", "bruno"}}, error);
    };
    StrBuf result;
    EXPECT_EQ(call(0, "ticket", result, &e), 1);
    EXPECT_EQ(std::string(result.Text()), "2,word,bruno,ticket");
    // The variables come in name order, however many there are.
    StrBuf ordered;
    StrBuf order;
    order.Set("order");
    // zone, user, auth go in and auth, user, zone come out, with #vars at 3.
    EXPECT_EQ(loader->Loaded()[0]->ClientData()->loginSSO(
                  order, ordered, 0, {}, {{"zone", "z"}, {"user", "bruno"}, {"auth", "a"}}, &e),
              1);
    EXPECT_EQ(std::string(ordered.Text()), "3:auth=a user=bruno zone=z");
    StrBuf kept;
    kept.Set("kept");
    // A refusal gives 0 without an error, and its text no goes neither into the result nor into e.
    EXPECT_EQ(call(0, "refuse", kept, &e), 0);
    EXPECT_EQ(std::string(kept.Text()), "kept");
    EXPECT_FALSE(e.Test());
    Error odd;
    // A wrong first result is an error, not a refusal: both return 0, so the caller has to look at
    // the Error to tell them apart.
    EXPECT_EQ(call(0, "odd", result, &odd), 0);
    EXPECT_EQ(Text(odd), "Lua runtime error:  loginSSO: the first result is not a boolean.");
    Error missing;
    EXPECT_EQ(call(1, "ticket", result, &missing), 0);
    EXPECT_EQ(Text(missing), "Lua runtime error:  loginSSO: attempt to call a nil value.");
}

TEST_F(ExtensionTest, UnreadableScriptIsReportedAndTheOthersLoad)
{
    // Root reads every file: as root the test runs again as nobody.
    RUN_UNPRIVILEGED();
    const std::string locked = Script("locked.lua.53", "x = 1", 0);
    const std::string open = Script("open.lua.53", "x = 2");
    std::unique_ptr<ExtensionLoader> loader = Loader("locked.lua.53,open.lua.53", dir);
    Error e;
    loader->LoadScripts(false, &e);
    // An unreadable file is a warning and leaves e clear, so the script after it still loads.
    EXPECT_FALSE(e.Test()) << Text(e);
    ASSERT_EQ(loader->Loaded().size(), 1u);
    EXPECT_EQ(loader->Loaded()[0]->ClientData()->sourcePath, open);
    ASSERT_EQ(loader->Warnings().size(), 1u);
    EXPECT_EQ(loader->Warnings()[0], "Client extension " + locked + " ignored: it cannot be read.");
}

} // namespace extension_test

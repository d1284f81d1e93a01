// The client's side of extensions: which names ZVEXTENSIONS gives, the
// built-in behaviour without a scripting engine, and a module plugging in.

#include "client/clientscript.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/environment.h"
#include "support/error.h"

namespace clientscript_test
{

namespace
{

// Checks which extension names a ClientScript takes from its environment and what its hooks
// answer, first with the built-in behaviour and then with a subclass supplied by a factory. Names
// copies the list out so that it can be compared as a whole. The factory is static state shared by
// all tests: it must be set before Create is called and cleared again afterwards.
std::vector<std::string> Names(const ClientScript &script)
{
    std::vector<std::string> names;
    for (int i = 0; i < script.ExtensionList().Count(); ++i)
        names.push_back(script.ExtensionList().Get(i)->Text());
    return names;
}

} // namespace

TEST(ClientScriptTest, ExtensionListComesFromZVEXTENSIONS)
{
    // Blanks around a name are trimmed and empty entries dropped: " one , two ,, three," gives
    // three names, and a lone comma gives none, just like an empty value.
    struct Case
    {
        const char *value;
        std::vector<std::string> names;
    } cases[] = {
        {"", {}}, // unset
        {"one", {"one"}},
        {"one,two", {"one", "two"}},
        {" one , two ,, three,", {"one", "two", "three"}},
        {",", {}},
    };
    for (const Case &c : cases)
    {
        // A fresh environment for each case keeps one value from leaking into the next. It is
        // declared before the script that is given its address, so it outlives it.
        Environment env;
        env.Override("ZVEXTENSIONS", c.value);
        ClientScript script(nullptr, &env);
        EXPECT_EQ(Names(script), c.names) << c.value;
        EXPECT_EQ(script.HasExtensionList(), !c.names.empty()) << c.value;
    }
    // A null environment is allowed and means no extensions.
    ClientScript noEnvironment(nullptr, nullptr);
    EXPECT_FALSE(noEnvironment.HasExtensionList());
}

// Without a scripting engine nothing loads and every hook lets the command
// go on, whatever extensions are named.
TEST(ClientScriptTest, BuiltInLoadsNothingAndHooksGoOn)
{
    Environment env;
    env.Override("ZVEXTENSIONS", "audit,notify");
    std::unique_ptr<ClientScript> script(ClientScript::Create(nullptr, &env));
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->HasExtensionList());
    Error e;
    script->LoadScripts(true, &e);
    EXPECT_EQ(e.GetSeverity(), E_EMPTY);
    for (const char *hook : {"preCommand", "postCommand"})
        for (bool post : {false, true})
        {
            // The same Error serves the load and all four calls, so it must still be empty after
            // each one. The first number stays 0 although two extensions are named.
            std::pair<int, int> result = script->RunHook(hook, "files", nullptr, post, &e);
            EXPECT_EQ(result, std::make_pair(0, ClientScript::HookGoOn)) << hook;
            EXPECT_EQ(e.GetSeverity(), E_EMPTY);
        }
}

// The scripting module, above the client library, installs its own maker.
TEST(ClientScriptTest, ScriptingModulePlugsInThroughTheFactory)
{
    // Inherits the constructors, so the base class still fills the extension list; returning its
    // count shows that "a,b" arrived as 2 names.
    struct Engine : ClientScript
    {
        using ClientScript::ClientScript;
        std::pair<int, int> RunHook(const char *hook, const char *command, ClientUser *, bool,
                                    Error *) override
        {
            seen = std::string(hook) + " " + command;
            return {static_cast<int>(extensions.Count()), HookReplaced};
        }
        std::string seen;
    };
    // An invented address that is only compared and must never be dereferenced. Being static, it
    // can be used in the lambda without a capture.
    static Client *const marker = reinterpret_cast<Client *>(0x1);
    ClientScript::SetFactory([](Client *client, Environment *enviro) -> ClientScript *
                             { return client == marker ? new Engine(client, enviro) : nullptr; });
    Environment env;
    env.Override("ZVEXTENSIONS", "a,b");
    std::unique_ptr<ClientScript> script(ClientScript::Create(marker, &env));
    // Cleared before the first assertion that can end the test, so a failure does not leave the
    // factory installed for later tests. The script already made is not affected.
    ClientScript::SetFactory(nullptr);
    ASSERT_NE(script, nullptr);
    Error e;
    EXPECT_EQ(script->RunHook("preCommand", "sync", nullptr, false, &e),
              std::make_pair(2, ClientScript::HookReplaced));
    // The cast relies on the factory having made this object, since only Engine has the recorded
    // text.
    EXPECT_EQ(static_cast<Engine *>(script.get())->seen, "preCommand sync");

    // Back to the built-in behaviour.
    std::unique_ptr<ClientScript> plain(ClientScript::Create(marker, &env));
    EXPECT_EQ(plain->RunHook("preCommand", "sync", nullptr, false, &e).second,
              ClientScript::HookGoOn);
}

} // namespace clientscript_test

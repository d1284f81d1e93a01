// The client settings: every getter's fall-back chain, from the value the
// program set through the process environment and the registry store to
// the built-in default, and the password lookup through the ticket file.

#include "client/clientsettings.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clientenv_fixture.h"
#include "support/environment.h"
#include "support/strbuf.h"

namespace clientsettings_test
{

namespace
{

// A connection as the settings see it, with every answer chosen by the test.
class FakeSource : public ClientSettingsSource
{
public:
    int SettingsServerLevel() override { return level; }
    bool SettingsServerNoCase() override { return noCase; }
    int SettingsServerSecurity() override { return security; }
    bool SettingsLocalAddress(StrBuf &out) override
    {
        if (!connected) return false;
        out.Set("local.example");
        return true;
    }
    bool SettingsUserForTickets(const StrPtr &, StrBuf &) override { return false; }

    int level = 0;
    bool noCase = false;
    int security = 0;
    bool connected = false;
};

using Getter = std::function<const StrPtr &(ClientSettings &)>;
using Setter = std::function<void(ClientSettings &, FakeSource &)>;

struct Var
{
    const char *name;
    const char *value;
};

struct ChainCase
{
    const char *what;
    std::vector<Var> process;  // process variables
    std::vector<Var> registry; // lines of the per-user registry store
    Setter set;                // what the program sets, or nothing
    Getter get;
    std::string expected; // "$S" stands for the scratch directory
};

Setter None()
{
    return [](ClientSettings &, FakeSource &) {};
}

using S = ClientSettings;

Getter G(const StrPtr &(ClientSettings::*getter)())
{
    return [getter](ClientSettings &s) -> const StrPtr & { return (s.*getter)(); };
}

// The program sets the value through the setter.
Setter Set(void (ClientSettings::*setter)(const StrPtr &), const char *value = "from-program")
{
    return [setter, value](ClientSettings &s, FakeSource &) { (s.*setter)(StrRef(value)); };
}

// The connection answers this server protocol level.
Setter Level(int level)
{
    return [level](ClientSettings &, FakeSource &source) { source.level = level; };
}

class ClientSettingsTest : public ClientEnvTest
{
protected:
    std::string Expand(const std::string &text) const
    {
        std::string out = text;
        for (size_t at; (at = out.find("$S")) != std::string::npos;)
            out.replace(at, 2, scratch);
        return out;
    }
};

TEST_F(ClientSettingsTest, EveryGetterFallsBackThroughItsChain)
{
    // clang-format off
    const std::vector<ChainCase> cases = {
        // charset: set value, ZVCHARSET, the per-server variable, empty.
        {"charset set", {{"ZVCHARSET", "none"}}, {}, Set(&S::SetCharset), G(&S::GetCharset), "from-program"},
        {"charset ZVCHARSET", {{"ZVCHARSET", "none"}}, {{"ZV_localhost:1666_CHARSET", "utf8"}}, None(), G(&S::GetCharset), "none"},
        {"charset per server", {}, {{"ZV_localhost:1666_CHARSET", "utf8"}}, None(), G(&S::GetCharset), "utf8"},
        {"charset per server with =", {{"ZVPORT", "ssl:a=b:1666"}}, {{"ZV_ssl:a@b:1666_CHARSET", "auto"}}, None(), G(&S::GetCharset), "auto"},
        {"charset none", {}, {}, None(), G(&S::GetCharset), ""},

        // client: set value, ZVCLIENT, the host cut at its first dot.
        {"client set", {{"ZVCLIENT", "ws"}}, {}, Set(&S::SetClient), G(&S::GetClient), "from-program"},
        {"client ZVCLIENT", {{"ZVCLIENT", "ws"}, {"ZVHOST", "h.x"}}, {}, None(), G(&S::GetClient), "ws"},
        {"client registry", {}, {{"ZVCLIENT", "regws"}}, None(), G(&S::GetClient), "regws"},
        {"client from host", {{"ZVHOST", "build7.example.com"}}, {}, None(), G(&S::GetClient), "build7"},

        // client path: ZVCLIENTPATH; the init root for servers above 38.
        {"client path", {{"ZVCLIENTPATH", "/cp"}, {"ZVINITROOT", "/ir"}}, {}, Level(50), G(&S::GetClientPath), "/cp"},
        {"client path new server", {{"ZVINITROOT", "/ir"}}, {}, Level(39), G(&S::GetClientPath), "/ir"},
        {"client path old server", {{"ZVINITROOT", "/ir"}}, {}, Level(38), G(&S::GetClientPath), ""},

        // temporary directory: TEMP, TMP, /tmp.
        {"temp TEMP", {{"TEMP", "/t1"}, {"TMP", "/t2"}}, {}, None(), G(&S::GetTempPath), "/t1"},
        {"temp TMP", {{"TMP", "/t2"}}, {}, None(), G(&S::GetTempPath), "/t2"},
        {"temp default", {}, {}, None(), G(&S::GetTempPath), "/tmp"},

        // working directory: set value, then the environment's PWD.
        {"cwd set", {}, {}, Set(&S::SetCwd), G(&S::GetCwd), "from-program"},
        {"cwd PWD", {}, {}, None(), G(&S::GetCwd), "$S/work"},

        // host: set value, ZVHOST (gethostname is checked below).
        {"host set", {{"ZVHOST", "zh"}}, {}, Set(&S::SetHost), G(&S::GetHost), "from-program"},
        {"host ZVHOST", {{"ZVHOST", "zh"}}, {}, None(), G(&S::GetHost), "zh"},

        {"os", {}, {}, None(), G(&S::GetOs), "UNIX"},

        {"prog set", {}, {}, Set(&S::SetProg), G(&S::GetProg), "from-program"},
        {"prog default", {}, {}, None(), G(&S::GetProg), "ZVAPI/LINUX64/2024.1.MAIN-TEST_ONLY/2591221"},

        // server address: set value, ZVPORT, the default.
        {"port set", {{"ZVPORT", "p:1"}}, {}, Set(&S::SetPort), G(&S::GetPort), "from-program"},
        {"port ZVPORT", {{"ZVPORT", "p:1"}}, {{"ZVPORT", "r:2"}}, None(), G(&S::GetPort), "p:1"},
        {"port registry", {}, {{"ZVPORT", "r:2"}}, None(), G(&S::GetPort), "r:2"},
        {"port default", {}, {}, None(), G(&S::GetPort), "localhost:1666"},

        // user: set value, ZVUSER, USERNAME; spaces become underscores.
        {"user set", {{"ZVUSER", "zu"}}, {}, Set(&S::SetUser, "a b c"), G(&S::GetUser), "a_b_c"},
        {"user ZVUSER", {{"ZVUSER", "z u"}, {"USERNAME", "un"}}, {}, None(), G(&S::GetUser), "z_u"},
        {"user USERNAME", {{"USERNAME", "un"}}, {}, None(), G(&S::GetUser), "un"},

        {"language set", {{"ZVLANGUAGE", "fr"}}, {}, Set(&S::SetLanguage), G(&S::GetLanguage), "from-program"},
        {"language ZVLANGUAGE", {{"ZVLANGUAGE", "fr"}}, {}, None(), G(&S::GetLanguage), "fr"},
        {"language none", {}, {}, None(), G(&S::GetLanguage), ""},

        // ticket and trust files: set value, the variable, the home dot file.
        {"tickets set", {{"ZVTICKETS", "/zt"}}, {}, Set(&S::SetTicketFile), G(&S::GetTicketFile), "from-program"},
        {"tickets ZVTICKETS", {{"ZVTICKETS", "/zt"}}, {}, None(), G(&S::GetTicketFile), "/zt"},
        {"tickets home", {}, {}, None(), G(&S::GetTicketFile), "$S/home/.zvtickets"},
        {"trust set", {{"ZVTRUST", "/zr"}}, {}, Set(&S::SetTrustFile), G(&S::GetTrustFile), "from-program"},
        {"trust ZVTRUST", {{"ZVTRUST", "/zr"}}, {}, None(), G(&S::GetTrustFile), "/zr"},
        {"trust home", {}, {}, None(), G(&S::GetTrustFile), "$S/home/.zvtrust"},

        {"login sso", {{"ZVLOGINSSO", "x"}}, {}, None(), G(&S::GetLoginSso), "x"},
        {"login sso unset", {}, {}, None(), G(&S::GetLoginSso), "unset"},
        {"zero sync", {{"ZVZEROSYNC", "y"}}, {}, None(), G(&S::GetZeroSync), "y"},
        {"zero sync unset", {}, {}, None(), G(&S::GetZeroSync), "unset"},
        {"alt sync", {{"ZVALTSYNC", "z"}}, {}, None(), G(&S::GetAltSync), "z"},
        {"alt sync unset", {}, {}, None(), G(&S::GetAltSync), "unset"},

        // ignore files: set value, ZVIGNORE, the list with $home filled in.
        {"ignore set", {{"ZVIGNORE", ".i"}}, {}, Set(&S::SetIgnoreFile), G(&S::GetIgnoreFile), "from-program"},
        {"ignore ZVIGNORE", {{"ZVIGNORE", ".i"}}, {}, None(), G(&S::GetIgnoreFile), ".i"},
        {"ignore default", {}, {}, None(), G(&S::GetIgnoreFile), ".zvignore;zvignore.txt;$S/home/.zvignore;$S/home/zvignore.txt"},

        // the per-server charset variable's name follows the address.
        {"charset variable default", {}, {}, None(), G(&S::GetCharsetVariable), "ZV_localhost:1666_CHARSET"},
        {"charset variable =", {{"ZVPORT", "ssl:h=x:1666"}}, {}, None(), G(&S::GetCharsetVariable), "ZV_ssl:h@x:1666_CHARSET"},

        {"init root", {{"ZVINITROOT", "/ir"}}, {}, None(), G(&S::GetInitRoot), "/ir"},
    };
    // clang-format on

    for (const ChainCase &c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const Var &v : c.process)
            SetVariable(v.name, v.value);
        std::string store;
        for (const Var &v : c.registry)
            store += std::string(v.name) + "=" + v.value + "\n";
        WriteFile("registry/user", store);

        {
            Environment env;
            FakeSource source;
            ClientSettings settings(&env, &source);
            c.set(settings, source);
            EXPECT_EQ(std::string(c.get(settings).Text()), Expand(c.expected));
            // What a getter found is kept, so a second call answers the same.
            EXPECT_EQ(std::string(c.get(settings).Text()), Expand(c.expected));
        }

        for (const Var &v : c.process)
            SetVariable(v.name, nullptr);
    }
}

TEST_F(ClientSettingsTest, SystemAnswersAndTheirLastDefaults)
{
    Environment env;
    FakeSource source;
    {
        ClientSettings settings(&env, &source);
        // The login name and host name as the system's own tools report them.
        EXPECT_EQ(std::string(settings.GetUser().Text()), RunLine("id -un"));
        EXPECT_EQ(std::string(settings.GetHost().Text()), RunLine("hostname"));
        const std::string host = RunLine("hostname");
        EXPECT_EQ(std::string(settings.GetClient().Text()), host.substr(0, host.find('.')));
        EXPECT_GT(settings.GetLocale().Length(), 0u);
        EXPECT_EQ(settings.GetVersion().Length(), 0u);
    }
    {
        // The version has no source but the program.
        ClientSettings settings(&env, &source);
        settings.SetVersion(StrRef("2.3"));
        EXPECT_STREQ(settings.GetVersion().Text(), "2.3");
    }
}

TEST_F(ClientSettingsTest, ValueKeptOnceFoundAndUserStoredWithUnderscores)
{
    SetVariable("ZVUSER", "first user");
    Environment env;
    FakeSource source;
    ClientSettings settings(&env, &source);
    EXPECT_STREQ(settings.GetUser().Text(), "first_user");
    env.Override("ZVUSER", "second");
    EXPECT_STREQ(settings.GetUser().Text(), "first_user");
    settings.SetUser(StrRef("third one"));
    EXPECT_STREQ(settings.GetUser().Text(), "third_one");
}

TEST_F(ClientSettingsTest, PerServerCharsetFollowsTheAddressInUse)
{
    // A client that moves to another server before its charset is known
    // reads, and later stores, that server's own variable.
    WriteFile("registry/user", "ZV_first:1666_CHARSET=none\nZV_second:1666_CHARSET=utf8\n");
    Environment env;
    FakeSource source;
    ClientSettings settings(&env, &source);
    settings.SetPort(StrRef("first:1666"));
    EXPECT_STREQ(settings.GetCharsetVariable().Text(), "ZV_first:1666_CHARSET");
    settings.SetPort(StrRef("second:1666"));
    EXPECT_STREQ(settings.GetCharsetVariable().Text(), "ZV_second:1666_CHARSET");
    EXPECT_STREQ(settings.GetCharset().Text(), "utf8");
}

class ClientPasswordTest : public ClientSettingsTest
{
protected:
    void SetUp() override
    {
        ClientSettingsTest::SetUp();
        SetVariable("ZVTICKETS", PathOf("tickets").c_str());
        SetVariable("ZVUSER", "bob");
        SetVariable("ZVPORT", "ssl:myhost:1666");
    }
};

TEST_F(ClientPasswordTest, TicketOfTheAddressIsFoundAndKept)
{
    WriteFile("tickets", "other:1666=bob:WRONG\nssl:myhost:1666=alice:ALICE\n"
                         "ssl:myhost:1666=bob:0123ABCD\n");
    Environment env;
    FakeSource source;
    ClientSettings settings(&env, &source);
    EXPECT_STREQ(settings.GetPassword().Text(), "0123ABCD");

    // The file is read once: a changed file or another user keeps the
    // ticket already found.
    WriteFile("tickets", "ssl:myhost:1666=bob:CHANGED\n");
    EXPECT_STREQ(settings.GetPassword().Text(), "0123ABCD");
    settings.SetUser(StrRef("alice"));
    EXPECT_STREQ(settings.GetPassword().Text(), "0123ABCD");

    // A set password replaces it and forgets where the ticket came from.
    settings.SetPassword(StrRef("typed"), true);
    EXPECT_STREQ(settings.GetPassword().Text(), "typed");
    EXPECT_STREQ(settings.GetExplicitPassword().Text(), "typed");
}

TEST_F(ClientPasswordTest, TicketKeyOfTheServerComesFirst)
{
    WriteFile("tickets", "ssl:myhost:1666=bob:BYADDRESS\nsrvkey:1666=bob:BYKEY\n");
    Environment env;
    FakeSource source;
    ClientSettings settings(&env, &source);
    settings.SetTicketKey(StrRef("srvkey:1666"));
    EXPECT_STREQ(settings.GetPassword().Text(), "BYKEY");

    // A given user is looked up as given.
    WriteFile("tickets", "srvkey:1666=carol:CAROL\n");
    StrRef carol("carol");
    EXPECT_STREQ(settings.GetPassword(&carol, true).Text(), "CAROL");
}

TEST_F(ClientPasswordTest, PasswordVariableFillsWhatTheTicketsLeaveEmpty)
{
    SetVariable("ZVPASSWD", "secret");
    {
        // No ticket: the variable is the password.
        Environment env;
        FakeSource source;
        ClientSettings settings(&env, &source);
        EXPECT_STREQ(settings.GetPassword().Text(), "secret");
    }
    {
        // A ticket: the variable becomes the explicit password.
        WriteFile("tickets", "ssl:myhost:1666=bob:TICKET\n");
        Environment env;
        FakeSource source;
        ClientSettings settings(&env, &source);
        EXPECT_STREQ(settings.GetPassword().Text(), "TICKET");
        EXPECT_STREQ(settings.GetExplicitPassword().Text(), "secret");
    }
}

// An unattended program switches the environment's password off: a ticket
// is still found, ZVPASSWD (process or registry store) is never sent.
TEST_F(ClientPasswordTest, EnvironmentPasswordsSwitchedOffLeaveOnlyTheTicket)
{
    SetVariable("ZVPASSWD", "secret");
    WriteFile("registry/user", "ZVPASSWD=stored\n");
    ClientSettings::SetEnvironmentPasswords(false);
    {
        Environment env;
        FakeSource source;
        ClientSettings settings(&env, &source);
        EXPECT_STREQ(settings.GetPassword().Text(), "");
        EXPECT_STREQ(settings.GetExplicitPassword().Text(), "");
    }
    {
        WriteFile("tickets", "ssl:myhost:1666=bob:TICKET\n");
        Environment env;
        FakeSource source;
        ClientSettings settings(&env, &source);
        EXPECT_STREQ(settings.GetPassword().Text(), "TICKET");
        EXPECT_STREQ(settings.GetExplicitPassword().Text(), "");
    }
    ClientSettings::SetEnvironmentPasswords(true);
    EXPECT_TRUE(ClientSettings::EnvironmentPasswords());
}

TEST_F(ClientPasswordTest, PasswordFromTheRegistryOnlyForLowSecurity)
{
    WriteFile("registry/user", "ZVPASSWD=stored\n");
    struct Row
    {
        int security;
        const char *expected;
    } rows[] = {{0, "stored"}, {1, "stored"}, {2, ""}, {3, ""}};
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.security);
        Environment env;
        FakeSource source;
        source.security = row.security;
        ClientSettings settings(&env, &source);
        EXPECT_STREQ(settings.GetPassword().Text(), row.expected);
    }
}

} // namespace

namespace
{

TEST_F(ClientPasswordTest, CaseInsensitiveServerLooksTheUserUpInLowerCase)
{
    // Case-sensitive comparison of users, so only the lowered name matches.
    const int keptCaseMode = StrPtr::caseMode;
    StrPtr::caseMode = 0;
    SetVariable("ZVUSER", "Bob");
    WriteFile("tickets", "ssl:myhost:1666=bob:LOWER\n");
    struct Row
    {
        bool noCase;
        const char *expected;
    } rows[] = {{false, ""}, {true, "LOWER"}};
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.noCase);
        Environment env;
        FakeSource source;
        source.noCase = row.noCase;
        ClientSettings settings(&env, &source);
        EXPECT_STREQ(settings.GetPassword().Text(), row.expected);
    }
    StrPtr::caseMode = keptCaseMode;
}

} // namespace

} // namespace clientsettings_test

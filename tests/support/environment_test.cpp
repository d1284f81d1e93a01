// Environment: the precedence of the settings sources, the cache, Override,
// Set to the environment file and the registry store, "$home" and
// "$configdir" expansion, and the tunables taken from settings files.

#include "support/environment.h"

#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"
#include "support/tunables.h"

namespace environment_test
{

namespace
{

// Get answers null for a name with no value, and building a std::string from null is undefined, so
// null becomes the text "<null>". A failed comparison then also prints readably.
std::string Value(Environment &env, const char *name)
{
    const char *v = env.Get(name);
    return v ? v : "<null>";
}

class EnvironmentTest : public SettingsTest
{
protected:
    // Tests call this before they construct the Environment they check, so the file and the
    // ZVENVIRO that names it are both in place before the first lookup.
    void UseEnvironmentFile(const std::string &bytes)
    {
        WriteFile("enviro", bytes);
        variables.Set("ZVENVIRO", PathOf("enviro").c_str());
    }
    // An empty argument leaves that store as it is: it neither creates nor empties the file. A
    // test that wants to drop an earlier store must remove the file or write other contents over
    // it.
    void UseStores(const std::string &user, const std::string &machine)
    {
        if (!user.empty()) WriteFile("registry/user", user);
        if (!machine.empty()) WriteFile("registry/machine", machine);
    }
};

// One row: where ZVPORT is defined, and which definition wins.
struct PrecedenceCase
{
    const char *label;
    bool config, process, environmentFile, user, machine;
    const char *expected;
    // Holds one of the Environment::SRC_ constants, compared with the type that Lookup reports. It
    // catches a right value that is credited to the wrong source.
    int expectedType;
};

// The first six rows take away the strongest remaining source one at a time, so each shows the
// next in line winning. The last row leaves the machine store out while the file and the user
// store compete.
const PrecedenceCase precedenceCases[] = {
    {"config beats all", true, true, true, true, true, "config", Environment::SRC_CONFIG},
    {"process beats file", false, true, true, true, true, "process", Environment::SRC_PROCESS},
    {"file beats stores", false, false, true, true, true, "file", Environment::SRC_ENVFILE},
    {"user beats machine", false, false, false, true, true, "user", Environment::SRC_USER},
    {"machine alone", false, false, false, false, true, "machine", Environment::SRC_MACHINE},
    {"nowhere", false, false, false, false, false, "<null>", Environment::SRC_UNSET},
    {"file over user", false, false, true, true, false, "file", Environment::SRC_ENVFILE},
};

TEST_F(EnvironmentTest, SourcesInPrecedence)
{
    for (const PrecedenceCase &c : precedenceCases)
    {
        SCOPED_TRACE(c.label);
        ScopedVariables local;
        // The rows share one directory, and neither UseStores nor the config step below touches a
        // file that its row doesn't want. Without these removals "machine alone" would still find
        // the user store of the row before it. The results are ignored because the files may not
        // exist yet.
        std::remove(PathOf("registry/user").c_str());
        std::remove(PathOf("registry/machine").c_str());
        std::remove(PathOf("ws/.zvconfig").c_str());
        // Null, not "", stands for no process variable: an empty one would still hide the weaker
        // sources, and the rows from "file beats stores" on would fail.
        local.Set("ZVPORT", c.process ? "process" : nullptr);
        local.Set("ZVCONFIG", ".zvconfig");
        // The file exists in every row. Where it isn't meant to define ZVPORT it holds another
        // name, so the search has to pass through a readable file to reach the stores. The CRLF
        // ending also checks that no carriage return stays in the value.
        WriteFile("enviro", c.environmentFile ? "ZVPORT=file\r\n" : "OTHER=1\n");
        local.Set("ZVENVIRO", PathOf("enviro").c_str());
        UseStores(c.user ? "ZVPORT=user\n" : "", c.machine ? "ZVPORT=machine\n" : "");
        if (c.config) WriteFile("ws/.zvconfig", "ZVPORT=config\n");

        Environment env;
        env.LoadConfigFiles(StrRef(PathOf("ws").c_str()));
        EXPECT_EQ(Value(env, "ZVPORT"), c.expected);
        // Lookup is dereferenced without a check, so it has to return an entry even in the
        // "nowhere" row, where the type is SRC_UNSET.
        EXPECT_EQ(env.Lookup("ZVPORT")->type, c.expectedType);
        EXPECT_EQ(env.IsFromRegistry("ZVPORT"), c.expectedType == Environment::SRC_USER ||
                                                    c.expectedType == Environment::SRC_MACHINE);
    }
}

// An empty process variable ends the search. Get gives null as if nothing were set, but Lookup
// still names the process as the source, and neither the file's nor the store's value shows
// through.
TEST_F(EnvironmentTest, EmptyProcessVariableHidesWeakerSources)
{
    variables.Set("ZVPORT", "");
    UseEnvironmentFile("ZVPORT=file\n");
    UseStores("ZVPORT=user\n", "");
    Environment env;
    EXPECT_EQ(env.Get("ZVPORT"), nullptr);
    EXPECT_EQ(env.Lookup("ZVPORT")->type, Environment::SRC_PROCESS);
}

TEST_F(EnvironmentTest, SettingsFileLines)
{
    // Trailing spaces go; the first of two lines wins; comment lines and
    // lines without "=" define nothing; names are not trimmed; origin is
    // the file.
    UseEnvironmentFile("ZVCLIENT=first   \n"
                       "ZVCLIENT=second\n"
                       "#ZVUSER=commented\n"
                       "ZVROOT\n"
                       " ZVHOST=spaced\n"
                       "ZVLOG=a=b\n");
    Environment env;
    EXPECT_EQ(Value(env, "ZVCLIENT"), "first");
    EXPECT_EQ(env.Lookup("ZVCLIENT")->origin, StrRef(PathOf("enviro").c_str()));
    EXPECT_EQ(Value(env, "ZVUSER"), "<null>");
    EXPECT_EQ(Value(env, "ZVROOT"), "<null>");
    EXPECT_EQ(Value(env, "ZVHOST"), "<null>");
    // The leading space belongs to the name, so the value is found only when the caller asks with
    // that space.
    EXPECT_EQ(Value(env, " ZVHOST"), "spaced");
    // The line is split at its first "=", and any later one is part of the value: "ZVLOG=a=b"
    // gives the name ZVLOG and the value "a=b".
    EXPECT_EQ(Value(env, "ZVLOG"), "a=b");
}

TEST_F(EnvironmentTest, ConfigurationFilesWalkUp)
{
    variables.Set("ZVCONFIG", ".zvconfig");
    WriteFile("top/.zvconfig", "ZVCLIENT=parent\nZVUSER=parentuser\nZVROOT=$configdir/ws\n");
    WriteFile("top/mid/sub/.zvconfig", "ZVCLIENT=child\n");
    Environment env;
    env.LoadConfigFiles(StrRef(PathOf("top/mid/sub").c_str()));
    EXPECT_EQ(Value(env, "ZVCLIENT"), "child");
    EXPECT_EQ(Value(env, "ZVUSER"), "parentuser");
    // "$configdir" stands for the directory of the file that holds the line, here top, and not for
    // top/mid/sub where the walk began.
    EXPECT_EQ(Value(env, "ZVROOT"), PathOf("top") + "/ws");
    // GetConfigFile names the outermost file read, while the list from GetConfigFiles starts with
    // the nearest. The directory top/mid has no file of its own and adds no entry, which leaves
    // two.
    EXPECT_EQ(env.GetConfigFile(), StrRef(PathOf("top/.zvconfig").c_str()));
    ASSERT_EQ(env.GetConfigFiles().Count(), 2);
    EXPECT_EQ(*env.GetConfigFiles().Get(0), StrRef(PathOf("top/mid/sub/.zvconfig").c_str()));
    EXPECT_EQ(env.Lookup("ZVUSER")->origin, StrRef(PathOf("top/.zvconfig").c_str()));

    // Loading again for another directory forgets what the first load gave.
    env.LoadConfigFiles(StrRef(PathOf("top").c_str()));
    // ZVCLIENT was already answered as "child" above, so the second load has to drop the cached
    // answer as well as the lines it came from.
    EXPECT_EQ(Value(env, "ZVCLIENT"), "parent");
    EXPECT_EQ(env.GetConfigFiles().Count(), 1);
}

TEST_F(EnvironmentTest, AbsoluteConfigurationFileIsReadOnce)
{
    WriteFile("conf", "ZVCLIENT=abs\n");
    variables.Set("ZVCONFIG", PathOf("conf").c_str());
    Environment env;
    // An absolute name is the same file at every level of the walk. The count of 1 below shows
    // that it isn't read again for each parent directory.
    env.LoadConfigFiles(StrRef(PathOf("a/b").c_str()));
    EXPECT_EQ(Value(env, "ZVCLIENT"), "abs");
    EXPECT_EQ(env.GetConfigFiles().Count(), 1);
}

// The walk depends on ZVCONFIG. Without it the file in ws is not looked for, and GetConfigFile
// answers with the fixed text "noconfig" instead of a path.
TEST_F(EnvironmentTest, NoConfigurationVariable)
{
    WriteFile("ws/.zvconfig", "ZVCLIENT=never\n");
    Environment env;
    env.LoadConfigFiles(StrRef(PathOf("ws").c_str()));
    EXPECT_EQ(Value(env, "ZVCLIENT"), "<null>");
    EXPECT_EQ(env.GetConfigFile(), StrRef("noconfig"));
    EXPECT_EQ(env.GetConfigFiles().Count(), 0);
}

TEST_F(EnvironmentTest, HomeExpansion)
{
    variables.Set("HOME", "/home/tester/");
    UseStores("ZVTRUST=$home/trust:$home\nHOME=/elsewhere\n", "");
    Environment env;
    // The process HOME outranks the store's /elsewhere, and its trailing slash is dropped before
    // it is put in: "$home/trust" becomes "/home/tester/trust", without a double slash.
    EXPECT_EQ(Value(env, "ZVTRUST"), "/home/tester/trust:/home/tester");
    StrBuf home;
    EXPECT_TRUE(env.GetHome(home));
    EXPECT_EQ(home, StrRef("/home/tester"));

    // HOME itself is never expanded.
    variables.Set("HOME", "/x/$home");
    Environment other;
    EXPECT_EQ(Value(other, "HOME"), "/x/$home");

    // HOME comes through every source; with none, the password database's
    // directory stands in.
    variables.Set("HOME", nullptr);
    Environment fromStore;
    EXPECT_TRUE(fromStore.GetHome(home));
    EXPECT_EQ(home, StrRef("/elsewhere"));
    // The aim is to replace the store that held HOME. It needs some other line, because UseStores
    // ignores empty contents and would leave the old file in place.
    UseStores("ZVTRUST=x\n", "");
    Environment third;
    EXPECT_TRUE(third.GetHome(home));
    EXPECT_EQ(std::string(home.Text()), Run("getent passwd $(id -u) | cut -d: -f6"));
}

// Answers are kept per Environment, and "not found" is kept too: ZVHOST stays "<null>" after the
// store gains it. SetCharSet is what makes the same object read its sources again.
TEST_F(EnvironmentTest, CacheKeepsAnswersUntilDropped)
{
    UseStores("ZVPORT=one\n", "");
    Environment env;
    EXPECT_EQ(Value(env, "ZVPORT"), "one");
    EXPECT_EQ(Value(env, "ZVHOST"), "<null>");
    UseStores("ZVPORT=two\nZVHOST=h\n", "");
    variables.Set("ZVUSER", "later");
    EXPECT_EQ(Value(env, "ZVPORT"), "one");
    EXPECT_EQ(Value(env, "ZVHOST"), "<null>");
    env.SetCharSet(1);
    EXPECT_EQ(env.GetCharSet(), 1);
    EXPECT_EQ(Value(env, "ZVPORT"), "two");
    EXPECT_EQ(Value(env, "ZVHOST"), "h");
}

TEST_F(EnvironmentTest, OverrideWinsUntilCharsetChange)
{
    variables.Set("ZVCONFIG", ".zvconfig");
    WriteFile("ws/.zvconfig", "ZVCLIENT=config\n");
    UseEnvironmentFile("ZVCLIENT=file\n");
    Environment env;
    env.Override("ZVCLIENT", "mine");
    env.LoadConfigFiles(StrRef(PathOf("ws").c_str()));
    EXPECT_EQ(Value(env, "ZVCLIENT"), "mine");
    env.SetEnvironmentFile(PathOf("other").c_str());
    // Null goes back to the file that ZVENVIRO names. That is why the Set below writes to "enviro"
    // and not to "other".
    env.SetEnvironmentFile(nullptr);
    EXPECT_EQ(Value(env, "ZVCLIENT"), "mine");
    Error e;
    env.Set("ZVCLIENT", "written", &e);
    EXPECT_FALSE(e.Test());
    // Set changes the file even while an override hides the name, and the override stays in force
    // for lookups afterwards.
    EXPECT_EQ(ReadFile("enviro"), "ZVCLIENT=written\n");
    EXPECT_EQ(Value(env, "ZVCLIENT"), "mine");
    EXPECT_EQ(env.Lookup("ZVCLIENT")->type, Environment::SRC_OVERRIDE);
    env.SetCharSet(0);
    // A configuration file outranks the environment file, so "written" here shows that the
    // ZVCLIENT=config line loaded earlier no longer counts, besides the override being gone.
    EXPECT_EQ(Value(env, "ZVCLIENT"), "written");
}

TEST_F(EnvironmentTest, SetRewritesEnvironmentFile)
{
    UseEnvironmentFile("#ZVPORT=comment\r\nZVPORT=old   \r\nOTHER=1\r\nZVPORT=second\r\n");
    Environment env;
    EXPECT_EQ(Value(env, "ZVPORT"), "old");

    struct Step
    {
        const char *name;
        const char *value;
        const char *file;
        const char *expected;
    };
    // The steps build on each other, each starting from the file the last one left, so their order
    // matters. Only the first matching line changes, and the comment line never matches. Names
    // match without regard to case and the line takes the new spelling, so "zvport" rewrites the
    // ZVPORT line. An empty value removes the line, and Get then gives null although ZVPORT=second
    // still stands. A new name goes at the end, and a null value for an absent name changes
    // nothing. The rewrite also turns CRLF endings into plain newlines.
    const Step steps[] = {
        {"ZVPORT", "new", "#ZVPORT=comment\nZVPORT=new\nOTHER=1\nZVPORT=second\n", "new"},
        {"zvport", "lower", "#ZVPORT=comment\nzvport=lower\nOTHER=1\nZVPORT=second\n", "lower"},
        {"ZVPORT", "", "#ZVPORT=comment\nOTHER=1\nZVPORT=second\n", "<null>"},
        {"ZVHOST", "h", "#ZVPORT=comment\nOTHER=1\nZVPORT=second\nZVHOST=h\n", "h"},
        {"ZVROOT", nullptr, "#ZVPORT=comment\nOTHER=1\nZVPORT=second\nZVHOST=h\n", "<null>"},
    };
    for (const Step &s : steps)
    {
        // The middle std::string makes this a string concatenation instead of pointer arithmetic.
        // The null value needs its own text because a null pointer can't be appended.
        SCOPED_TRACE(s.name + std::string("=") + (s.value ? s.value : "(null)"));
        Error e;
        env.Set(s.name, s.value, &e);
        EXPECT_FALSE(e.Test());
        EXPECT_EQ(ReadFile("enviro"), s.file);
        EXPECT_EQ(Value(env, s.name), s.expected);
    }
    EXPECT_EQ(ModeOf("enviro"), 0600);
    // ReadFile gives "<missing>" for a file that isn't there. With an environment file in use, Set
    // must not write the user store as well.
    EXPECT_EQ(ReadFile("registry/user"), "<missing>");
    // Nothing but the file itself is left in its directory.
    EXPECT_EQ(List(""), (std::vector<std::string>{"enviro"}));
}

TEST_F(EnvironmentTest, SetCreatesMissingEnvironmentFile)
{
    variables.Set("ZVENVIRO", PathOf("enviro").c_str());
    Environment env;
    Error e;
    env.Set("ZVPORT", "", &e);
    EXPECT_FALSE(e.Test());
    // Removing a name from a file that doesn't exist is no error and must not create an empty
    // file. Only the real value below brings the file into being.
    EXPECT_EQ(ReadFile("enviro"), "<missing>");
    env.Set("ZVPORT", "ssl:server:1666", &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadFile("enviro"), "ZVPORT=ssl:server:1666\n");
    EXPECT_EQ(ModeOf("enviro"), 0600);
    EXPECT_EQ(env.Lookup("ZVPORT")->type, Environment::SRC_ENVFILE);
}

TEST_F(EnvironmentTest, SetWithoutEnvironmentFileGoesToUserStore)
{
    UseStores("", "ZVPORT=machine\n");
    Environment env;
    EXPECT_EQ(Value(env, "ZVPORT"), "machine");
    Error e;
    env.Set("ZVPORT", "user", &e);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadFile("registry/user"), "ZVPORT=user\n");
    EXPECT_EQ(ModeOf("registry/user"), 0600);
    // "machine" was cached by the lookup at the top, so this also checks that Set drops the old
    // answer for the name it writes.
    EXPECT_EQ(Value(env, "ZVPORT"), "user");
    EXPECT_EQ(env.Lookup("ZVPORT")->type, Environment::SRC_USER);

    env.Set("ZVPORT", nullptr, &e);
    EXPECT_FALSE(e.Test());
    // Removing the last line leaves an empty store file, not a missing one, and the machine value
    // shows again.
    EXPECT_EQ(ReadFile("registry/user"), "");
    EXPECT_EQ(Value(env, "ZVPORT"), "machine");

    // A service name sends writes to the machine store.
    EXPECT_TRUE(env.SetServiceName("svc", false));
    EXPECT_STREQ(Environment::GetServiceName(), "svc");
    // The refused call leaves the earlier name in force: the ZVHOST written next still lands in
    // the machine store.
    EXPECT_FALSE(env.SetServiceName("svc", true));
    env.Set("ZVHOST", "m", &e);
    // GetServiceName is static, so the name is shared beyond this Environment. It is cleared here
    // so that later writes go to the user store again.
    env.SetServiceName(nullptr, false);
    EXPECT_EQ(Environment::GetServiceName(), nullptr);
    EXPECT_FALSE(e.Test());
    EXPECT_EQ(ReadFile("registry/machine"), "ZVPORT=machine\nZVHOST=m\n");
}

// The refusal ignores the case of the name, which is why "zvpasswd" is tried. It happens before
// anything is written, so both the environment file and the store must come out unchanged.
TEST_F(EnvironmentTest, PasswordIsNeverStored)
{
    UseEnvironmentFile("ZVPORT=p\n");
    UseStores("ZVPASSWD=old\n", "");
    Environment env;
    EXPECT_TRUE(env.IsFromRegistry("ZVPASSWD"));
    Error e;
    env.Set("zvpasswd", "secret", &e);
    EXPECT_TRUE(e.CheckId(MsgSupp::CantSetRegistryUNIX));
    EXPECT_EQ(ReadFile("enviro"), "ZVPORT=p\n");
    EXPECT_EQ(ReadFile("registry/user"), "ZVPASSWD=old\n");

    // Removing a stored one is allowed, and skips the environment file.
    Error removed;
    env.Set("ZVPASSWD", "", &removed);
    EXPECT_FALSE(removed.Test());
    EXPECT_EQ(ReadFile("registry/user"), "");
    EXPECT_EQ(ReadFile("enviro"), "ZVPORT=p\n");
    EXPECT_EQ(env.Get("ZVPASSWD"), nullptr);
}

TEST_F(EnvironmentTest, SetWarnings)
{
    struct Case
    {
        const char *name;
        bool unrecognised;
    };
    // The rows come in near pairs. The first letter may have either case but the second must be a
    // capital V: zVFOO warns and ZvFOO doesn't. A name of the form ZV_..._CHARSET passes only with
    // something in the middle, so ZV_CHARSET warns.
    const Case cases[] = {
        {"ZVFOO", true},      {"zVFOO", true},
        {"ZvFOO", false},     {"ZV_FOO_CHARSET", false},
        {"zvclient", false},  {"ZV_CHARSET", true},
        {"OTHERNAME", false}, {"ZVEXTENSIONTICKET", false},
    };
    Environment env;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new Error for each case is needed because severity never falls: the warning from ZVFOO
        // would otherwise still show when ZvFOO is checked.
        Error e;
        env.Set(c.name, "v", &e);
        EXPECT_EQ(e.CheckId(MsgSupp::UnrecognizedVariableNameCommentLines), c.unrecognised);
        EXPECT_EQ(e.GetSeverity(), c.unrecognised ? E_WARN : E_EMPTY);
    }
    // The value was stored all the same (the store's names ignore case, so
    // the three spellings share one line).
    EXPECT_EQ(ReadFile("registry/user"),
              "ZvFOO=v\nZV_FOO_CHARSET=v\nzvclient=v\nZV_CHARSET=v\nOTHERNAME=v\n"
              "ZVEXTENSIONTICKET=v\n");

    // Removing something that is nowhere reports nothing.
    Error quiet;
    env.Set("ZVCLIENT", nullptr, &quiet);
    env.Set("ZVROOT", "", &quiet);
    EXPECT_EQ(quiet.GetSeverity(), E_EMPTY);
}

// The write succeeds and the warning only tells the user that it has no visible effect, since the
// process variable still answers lookups.
TEST_F(EnvironmentTest, ProcessVariableHidesWrittenValue)
{
    variables.Set("ZVPORT", "fromprocess");
    Environment env;
    Error e;
    env.Set("ZVPORT", "stored", &e);
    EXPECT_TRUE(e.CheckId(MsgSupp::WarningEnvironmentVariableHidesRegistry));
    EXPECT_EQ(e.GetErrorCount(), 1);
    EXPECT_EQ(ReadFile("registry/user"), "ZVPORT=stored\n");
    EXPECT_EQ(Value(env, "ZVPORT"), "fromprocess");

    // With an environment file: the file changes, the warning comes once,
    // and the store is left alone.
    UseEnvironmentFile("");
    // ZVENVIRO has changed, so a new Environment is used. Its file is empty but present, and that
    // is enough to send the write there instead of to the store.
    Environment withFile;
    Error w;
    withFile.Set("ZVPORT", "infile", &w);
    EXPECT_EQ(w.GetErrorCount(), 1);
    EXPECT_TRUE(w.CheckId(MsgSupp::WarningEnvironmentVariableHidesRegistry));
    EXPECT_EQ(ReadFile("enviro"), "ZVPORT=infile\n");
    EXPECT_EQ(ReadFile("registry/user"), "ZVPORT=stored\n");
}

TEST_F(EnvironmentTest, SwitchingEnvironmentFile)
{
    WriteFile("first", "ZVPORT=first\nZVHOST=h1\n");
    WriteFile("second", "ZVPORT=second\n");
    variables.Set("ZVUSER", "process");
    Environment env;
    env.SetEnvironmentFile(PathOf("first").c_str());
    EXPECT_EQ(Value(env, "ZVPORT"), "first");
    EXPECT_EQ(Value(env, "ZVUSER"), "process");
    env.SetEnvironmentFile(PathOf("second").c_str());
    EXPECT_EQ(Value(env, "ZVPORT"), "second");
    // ZVHOST was defined only in the first file, so nothing from that file may survive the switch.
    EXPECT_EQ(Value(env, "ZVHOST"), "<null>");
    StrBuf path;
    env.GetEnvironmentFile(path);
    EXPECT_EQ(path, StrRef(PathOf("second").c_str()));
    // An unreadable environment file is simply no source.
    env.SetEnvironmentFile(PathOf("absent").c_str());
    EXPECT_EQ(Value(env, "ZVPORT"), "<null>");
}

TEST_F(EnvironmentTest, UnreadableEnvironmentFileIsNotReplaced)
{
    // A directory where the file should be cannot be read; Set must report
    // it and leave it, rather than write a new file in its place.
    std::filesystem::create_directories(PathOf("enviro"));
    variables.Set("ZVENVIRO", PathOf("enviro").c_str());
    Environment env;
    Error e;
    env.Set("ZVPORT", "x", &e);
    EXPECT_EQ(e.GetSeverity(), E_FAILED);
    // A failed write to the environment file must not fall back to the user store, or the value
    // would end up somewhere the user didn't choose.
    EXPECT_EQ(ReadFile("registry/user"), "<missing>");
}

TEST_F(EnvironmentTest, OperatingSystemPseudoVariables)
{
    Environment env;
    // The shell command keeps the first two numbers of the kernel release: 5.15.0-91-generic would
    // give 5.15.
    const std::string release = Run("uname -r | cut -d. -f1,2");
    EXPECT_EQ(Value(env, "CurrentVersion"), release);
    // The value is computed, yet it is reported as coming from the machine store, although no
    // registry file was written here.
    EXPECT_EQ(env.Lookup("CurrentVersion")->type, Environment::SRC_MACHINE);
    EXPECT_EQ(env.Get("CSDVersion"), nullptr);
    // A stored value of the name wins.
    UseStores("CurrentVersion=stored\n", "");
    Environment stored;
    EXPECT_EQ(Value(stored, "CurrentVersion"), "stored");
}

TEST_F(EnvironmentTest, SettingsFileLinesReachTunables)
{
    // Tunables are reached through static calls, so they belong to the process and not to env. The
    // snapshot is taken before any settings file can change them.
    Tunables::Snapshot keep;
    variables.Set("ZVCONFIG", ".zvconfig");
    WriteFile("ws/.zvconfig", "net.tcpsize=1M\nssl.keylog.file=/tmp/keys\n");
    UseEnvironmentFile("net=3\n#net.autotune=0\n");
    Environment env;
    env.LoadConfigFiles(StrRef(PathOf("ws").c_str()));
    // The suffix M multiplies by 1024 twice: 1M is 1 * 1024 * 1024 = 1048576.
    EXPECT_EQ(Tunables::Get(T_NET_TCPSIZE), 1048576);
    EXPECT_EQ(Tunables::Get(DT_NET), 3);
    // The commented line must have no effect. If it were read, this value would be 0.
    EXPECT_EQ(Tunables::Get(T_NET_AUTOTUNE), 1);
    // A file never names the key-log file.
    EXPECT_FALSE(Tunables::IsSet(TS_SSL_KEYLOG_FILE));
    EXPECT_EQ(Tunables::GetString(TS_SSL_KEYLOG_FILE), StrRef(""));
}

TEST_F(EnvironmentTest, LocaleName)
{
    Environment env;
    StrBuf locale("unchanged");
    env.GetLocale(locale);
    // The locale name depends on the machine running the test, so the check is only that GetLocale
    // replaced the earlier text.
    EXPECT_STRNE(locale.Text(), "unchanged");
}

} // namespace

} // namespace environment_test

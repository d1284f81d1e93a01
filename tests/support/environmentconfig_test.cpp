// Configuration files found walking up from the working directory are read
// only when they belong to the user (or to root) and nobody else may write
// them; a file passed over is named once in a warning on the error log, and
// neither its variables nor its tunables take effect.

#include "support/environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "settings_fixture.h"
#include "support/debug.h"
#include "support/tunables.h"

namespace environmentconfig_test
{

namespace
{

std::string Value(Environment &env, const char *name)
{
    const char *v = env.Get(name);
    return v ? v : "<null>";
}

class ConfigFileSafetyTest : public SettingsTest
{
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        variables.Set("ZVCONFIG", ".zvconfig");
    }
    // Loads from top/ws with a file in ws and one in top, and tells what
    // the error log said meanwhile.
    std::string Load(Environment &env)
    {
        testing::internal::CaptureStderr();
        env.LoadConfigFiles(StrRef(PathOf("top/ws").c_str()));
        return testing::internal::GetCapturedStderr();
    }
    std::string Warning(const std::string &relative) const
    {
        return "Configuration file " + PathOf(relative) +
               " ignored: it must belong to you or to root and not be writable by group or "
               "others.";
    }
};

} // namespace

TEST_F(ConfigFileSafetyTest, OnlyFilesNobodyElseCanWriteAreRead)
{
    const bool root = geteuid() == 0;
    struct Case
    {
        const char *what;
        unsigned mode;
        unsigned owner; // 0: the test's own user
        bool read;
    } cases[] = {
        {"owner only", 0600, 0, true},
        {"readable by all", 0644, 0, true},
        {"read-only", 0444, 0, true},
        {"group may write", 0664, 0, false},
        {"others may write", 0646, 0, false},
        {"everyone may write", 0666, 0, false},
        {"another user's", 0644, 65534, false},
        {"another user's, group-writable", 0664, 65534, false},
    };
    int n = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.owner && !root)
        {
            std::cout << "skipped (needs root to give a file away): " << c.what << "\n";
            continue;
        }
        // A directory of its own per case, so each file is new to the
        // once-per-process warning.
        const std::string dir = "case" + std::to_string(n++);
        const std::string near = dir + "/top/ws/.zvconfig";
        const std::string far = dir + "/top/.zvconfig";
        WriteFile(near, "ZVPORT=near:1666\nZVUSER=nearuser\nnet.rfc3484=1\n");
        WriteFile(far, "ZVPORT=far:1666\n");
        chmod(PathOf(far).c_str(), 0644);
        chmod(PathOf(near).c_str(), c.mode);
        if (c.owner)
        {
            ASSERT_EQ(chown(PathOf(near).c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        }

        Tunables::Snapshot restore;
        Debug::SetLevels("net.rfc3484=0");
        Environment env;
        testing::internal::CaptureStderr();
        env.LoadConfigFiles(StrRef(PathOf(dir + "/top/ws").c_str()));
        const std::string log = testing::internal::GetCapturedStderr();

        EXPECT_EQ(Value(env, "ZVPORT"), c.read ? "near:1666" : "far:1666");
        EXPECT_EQ(Value(env, "ZVUSER"), c.read ? "nearuser" : "<null>");
        EXPECT_EQ(Tunables::Get(T_NET_RFC3484), c.read ? 1 : 0);
        EXPECT_EQ(env.GetConfigFiles().Count(), c.read ? 2 : 1);
        EXPECT_EQ(env.GetSkippedConfigFiles().Count(), c.read ? 0 : 1);
        const std::string warning =
            "Configuration file " + PathOf(near) +
            " ignored: it must belong to you or to root and not be writable by group or others.";
        if (c.read)
        {
            EXPECT_EQ(log, "");
            continue;
        }
        EXPECT_EQ(*env.GetSkippedConfigFiles().Get(0), StrRef(PathOf(near).c_str()));
        EXPECT_NE(log.find(warning), std::string::npos) << log;
        EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;

        // Walking up again (any Environment of the process) reads the file
        // no more and says nothing more.
        Environment again;
        testing::internal::CaptureStderr();
        again.LoadConfigFiles(StrRef(PathOf(dir + "/top/ws").c_str()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Value(again, "ZVPORT"), "far:1666");
        EXPECT_EQ(again.GetSkippedConfigFiles().Count(), 1);
    }
}

// A file the walk passes over does not hide a safe one further up, and an
// unsafe file further up is passed over while the nearer one is read.
TEST_F(ConfigFileSafetyTest, EachFileIsJudgedOnItsOwn)
{
    WriteFile("top/ws/.zvconfig", "ZVCLIENT=near\n");
    WriteFile("top/.zvconfig", "ZVCLIENT=far\nZVUSER=faruser\n");
    chmod(PathOf("top/ws/.zvconfig").c_str(), 0600);
    chmod(PathOf("top/.zvconfig").c_str(), 0666);
    Environment env;
    const std::string log = Load(env);
    EXPECT_EQ(Value(env, "ZVCLIENT"), "near");
    EXPECT_EQ(Value(env, "ZVUSER"), "<null>");
    EXPECT_EQ(env.GetConfigFile(), StrRef(PathOf("top/ws/.zvconfig").c_str()));
    EXPECT_NE(log.find(Warning("top/.zvconfig")), std::string::npos) << log;
    EXPECT_EQ(log.find(Warning("top/ws/.zvconfig")), std::string::npos) << log;
}

} // namespace environmentconfig_test

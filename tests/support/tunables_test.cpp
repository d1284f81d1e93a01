// The tunables table and Debug::SetLevels.  The table is
// process-wide: every test works inside a fixture whose snapshot puts all
// values, flags and strings back afterwards.

#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/debug.h"
#include "support/tunables.h"

namespace tunables_test
{

namespace
{

// GoogleTest builds a new fixture object for each TEST_F, so the snapshot is taken before the body
// runs and restored after it, even when a failed ASSERT returns early. Tests may therefore change
// levels freely, and EveryRowIsWellFormed can expect to find defaults and clear flags.
class TunablesTest : public testing::Test
{
protected:
    Tunables::Snapshot snapshot; // restored when the test ends
};

// ---- the table ------------------------------------------------------------

TEST_F(TunablesTest, RowCountsAreThoseOfTheTable)
{
    // Rows form one index space: categories take 0 to 42, the other numeric rows 43 to 413, the
    // string rows 414 and 415. The sums pin that layout, so adding or removing a row means
    // changing the numbers here.
    EXPECT_EQ(Tunables::debugCategoryCount, 43);
    EXPECT_EQ(Tunables::numericRowCount, 43 + 371);
    EXPECT_EQ(Tunables::stringRowCount, 2);
    EXPECT_EQ(static_cast<int>(TS_END), 43 + 371 + 2);
}

TEST_F(TunablesTest, EveryRowIsWellFormed)
{
    // regex_match needs the whole name to fit, so an empty part, as in "net..x" or "net.", fails.
    // The pattern also keeps "," and "=" out of names, which SetLevels uses to split its text.
    const std::regex lowerDotted("[a-z0-9_]+(\\.[a-z0-9_]+)*");
    std::set<std::string> names;
    for (int row = 0; row < TS_END; ++row)
    {
        const char *name = Tunables::Name(row);
        // A fatal check, because the lines below build a std::string from the pointer and must not
        // do so from null.
        ASSERT_NE(name, nullptr) << row;
        EXPECT_TRUE(std::regex_match(name, lowerDotted)) << name;
        // insert() returns false in its second member when the name is already in the set, which
        // is how a repeated name shows up.
        EXPECT_TRUE(names.insert(name).second) << "duplicate " << name;
        // Looking up the name must lead back to the row it came from, so names and row numbers
        // convert both ways.
        EXPECT_EQ(Tunables::Find(name), row) << name;
        // IsTunable tells the kinds apart: 1 is a numeric row, 2 a string row, and 0 no row at
        // all.
        EXPECT_EQ(Tunables::IsTunable(name), row < T_END ? 1 : 2) << name;
        if (row >= T_END)
        {
            // String rows have no bounds, modulus or unit, so there is no info record and the
            // numeric checks below are skipped.
            EXPECT_EQ(Tunables::Info(row), nullptr) << name;
            continue;
        }
        const TunableInfo *info = Tunables::Info(row);
        ASSERT_NE(info, nullptr) << name;
        EXPECT_LE(info->minimum, info->maximum) << name;
        // Bounds apply to assigned values only; one row has a default
        // outside them.
        if (std::string(name) != "sys.memory.mi.arenaeagercommit")
        {
            EXPECT_GE(info->defaultValue, info->minimum) << name;
            EXPECT_LE(info->defaultValue, info->maximum) << name;
        }
        // This check is needed beside the next one: a modulus of 0 would pass the bit test, since
        // 0 & -1 is 0.
        EXPECT_GT(info->modulus, 0) << name;
        // Clearing the lowest set bit leaves 0 only for a power of two: 8192 & 8191 is 0, while
        // 3000 & 2999 is not.
        EXPECT_EQ(info->modulus & (info->modulus - 1), 0) << name << " modulus " << info->modulus;
        // The unit is what a K suffix multiplies by and M applies twice, so a unit of 1 makes both
        // suffixes do nothing.
        EXPECT_TRUE(info->unit == 1 || info->unit == 1000 || info->unit == 1024) << name;
        EXPECT_EQ(Tunables::Get(row), info->defaultValue) << name;
        EXPECT_FALSE(Tunables::IsSet(row)) << name;
    }
    EXPECT_EQ(Tunables::Name(-1), nullptr);
    EXPECT_EQ(Tunables::Name(TS_END), nullptr);
}

TEST_F(TunablesTest, TheArenaEagerCommitDefaultLiesOutsideItsRange)
{
    // The one row that EveryRowIsWellFormed excuses by name from its default check. Untouched it
    // reads 2, but assigning 2 gives 1, as a row of setLevelsCases shows. If the default or the
    // bound changes, that exception needs another look.
    const TunableInfo *info = Tunables::Info(T_SYS_MEMORY_MI_ARENAEAGERCOMMIT);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->defaultValue, 2);
    EXPECT_EQ(info->maximum, 1);
}

TEST_F(TunablesTest, DebugCategoriesInTableOrder)
{
    // The position in this list is the row number, so "db" is row 0, "rpc" row 13 and "suptool"
    // row 42. A new category must go at the same place here as in the table.
    const char *const categories[] = {
        "db",       "diff",    "dm",        "dmc",    "ftp",     "handle", "lbr",     "map",
        "net",      "options", "peek",      "rcs",    "records", "rpc",    "server",  "spec",
        "track",    "ob",      "viewgen",   "rpl",    "ssl",     "time",   "cluster", "zk",
        "ldap",     "dvcs",    "graph",     "qlink",  "fovr",    "script", "stg",     "thread",
        "exts",     "protect", "heartbeat", "shelve", "sqw",     "stm",    "pcheck",  "topology",
        "resource", "s3",      "suptool",
    };
    // Stops the test when a name has been dropped or added, since the loop below indexes the array
    // by row.
    ASSERT_EQ(sizeof categories / sizeof categories[0], 43u);
    for (int row = 0; row < DT_COUNT; ++row)
    {
        EXPECT_STREQ(Tunables::Name(row), categories[row]);
        const TunableInfo *info = Tunables::Info(row);
        std::string name = categories[row];
        // Two categories differ from the rest: "protect" starts at 1 instead of 0, and "stg" goes
        // up to 30 instead of 10.
        EXPECT_EQ(info->defaultValue, name == "protect" ? 1 : 0) << name;
        EXPECT_EQ(info->minimum, 0) << name;
        EXPECT_EQ(info->maximum, name == "stg" ? 30 : 10) << name;
        EXPECT_EQ(info->modulus, 1) << name;
        EXPECT_EQ(info->unit, 1) << name;
    }
}

TEST_F(TunablesTest, RowConstantsNameTheirRows)
{
    struct ConstantCase
    {
        int row;
        const char *name;
    };
    const ConstantCase constants[] = {
        {DT_DB, "db"},
        {DT_NET, "net"},
        {DT_RECORDS, "records"},
        {DT_RPC, "rpc"},
        {DT_SUPTOOL, "suptool"},
        {T_CLUSTER_JOURNAL_SHARED, "cluster.journal.shared"},
        {T_NET_TCPSIZE, "net.tcpsize"},
        {T_SERVER_OOM_ADJ_SCORE, "server.oom_adj_score"},
        {T_ZLIB_DISABLE_OPTIM, "zlib.disable.optim"},
        {TS_SSL_CLIENT_CA_PATH, "ssl.client.ca.path"},
        {TS_SSL_KEYLOG_FILE, "ssl.keylog.file"},
    };
    // A constant that slipped by one against the table would silently read its neighbour, so a
    // sample from each group is tied to its name.
    for (const ConstantCase &c : constants)
        EXPECT_STREQ(Tunables::Name(c.row), c.name);
    // These pin the seams between the groups: the last category and first tunable are adjacent,
    // and T_END is both the end of the numeric rows and the first string row.
    EXPECT_EQ(DT_SUPTOOL, 42);
    EXPECT_EQ(T_CLUSTER_JOURNAL_SHARED, 43);
    EXPECT_EQ(T_ZLIB_DISABLE_OPTIM, T_END - 1);
    EXPECT_EQ(TS_SSL_CLIENT_CA_PATH, T_END);
    EXPECT_EQ(TS_SSL_KEYLOG_FILE, TS_END - 1);
}

// The rows below fill these fields by position. For T_NET_TCPSIZE that gives default 524288,
// minimum 1024, maximum 268435456, modulus 1024 and unit 1024.
struct RowValues
{
    int row;
    int defaultValue, minimum, maximum, modulus, unit;
};

// A sample of the value table and its telling rows.
const RowValues valueRows[] = {
    {T_DIFF_SLIMIT1, 10000000, 10000, INT_MAX, 1, 1000},
    {T_FILESYS_BUFSIZE, 65536, 4096, 10485760, 1, 1024},
    {T_FILESYS_DETECTUTF8, 2, 0, 2, 1, 1},
    {T_FILESYS_LOCKDELAY, 90, 1, INT_MAX, 1, 1},
    {T_LBR_VERIFY_OUT, 1, 0, 1, 1, 1},
    {T_MAP_JOINMAX1, 10000, 1, 200000, 1, 1000},
    {T_MAP_MAXWILD, 10, 1, 10, 1, 1},
    {T_NET_KEEPALIVE_DISABLE, 0, 0, 1, 1, 1000},
    {T_NET_MAXWAIT, 0, 0, INT_MAX, 1, 1024},
    {T_NET_RCVBUFMAXSIZE, 104857600, 1, 1073741824, 1, 1024},
    {T_NET_TCPSIZE, 524288, 1024, 268435456, 1024, 1024},
    {T_NET_BACKLOG, 128, 1, 65536, 1, 1024},
    {T_RPC_HIMARK, 2000, 2000, INT_MAX, 1, 1024},
    {T_RPC_LOWMARK, 700, 700, INT_MAX, 1, 1024},
    {T_SYS_RENAME_WAIT, 1000, 50, INT_MAX, 1, 1000},
    {T_SSL_CLIENT_TLS_VERSION_MIN, 12, 10, 13, 1, 1},
    {T_SSL_CLIENT_TLS_VERSION_MAX, 13, 10, 13, 1, 1},
    {T_SSL_TLS_VERSION_MAX, 12, 10, 13, 1, 1},
    {T_ZLIB_COMPRESSION_LEVEL, -1, -1, 9, 1, 1},
    {T_DBOPEN_PAGESIZE, 8192, 8192, 16384, 8192, 1024},
    {T_SERVER_OOM_ADJ_SCORE, -1000, -1000, 1000, 1, 1},
    {T_SYS_MEMORY_MI_RESERVEHUGEOSPAGESAT, -1, -1, INT_MAX, 1, 1},
};

TEST_F(TunablesTest, ValuesOfThePartsTable)
{
    for (const RowValues &v : valueRows)
    {
        const TunableInfo *info = Tunables::Info(v.row);
        // The row number is printed here because the name is only reachable through the pointer
        // being checked.
        ASSERT_NE(info, nullptr) << v.row;
        EXPECT_EQ(info->defaultValue, v.defaultValue) << info->name;
        EXPECT_EQ(info->minimum, v.minimum) << info->name;
        EXPECT_EQ(info->maximum, v.maximum) << info->name;
        EXPECT_EQ(info->modulus, v.modulus) << info->name;
        EXPECT_EQ(info->unit, v.unit) << info->name;
    }
}

TEST_F(TunablesTest, IsTunableComparesExactly)
{
    EXPECT_EQ(Tunables::IsTunable("net.tcpsize"), 1);
    // "net" counts because it is a category of its own, not because it is a prefix of
    // "net.tcpsize"; the cut-off "net.tcpsiz" below gives 0.
    EXPECT_EQ(Tunables::IsTunable("net"), 1);
    EXPECT_EQ(Tunables::IsTunable("ssl.keylog.file"), 2);
    EXPECT_EQ(Tunables::IsTunable("ssl.client.ca.path"), 2);
    EXPECT_EQ(Tunables::IsTunable("NET.TCPSIZE"), 0);
    EXPECT_EQ(Tunables::IsTunable("net.tcpsiz"), 0);
    EXPECT_EQ(Tunables::IsTunable("net.tcpsize "), 0);
    EXPECT_EQ(Tunables::IsTunable(""), 0);
    EXPECT_EQ(Tunables::IsTunable("ZVPORT"), 0);
    EXPECT_EQ(Tunables::IsTunable(nullptr), 0);
}

TEST_F(TunablesTest, RowsOfTheWrongKind)
{
    // Reading a row through the wrong accessor, or a row outside the table, yields 0 or an empty
    // string instead of failing. A caller cannot tell that 0 from a real level of 0 and has to ask
    // IsTunable or Info.
    EXPECT_EQ(Tunables::Get(TS_SSL_KEYLOG_FILE), 0);
    EXPECT_EQ(Tunables::Get(-1), 0);
    EXPECT_EQ(Tunables::Get(TS_END), 0);
    EXPECT_EQ(Tunables::GetString(T_NET_TCPSIZE).Length(), 0u);
    EXPECT_EQ(Tunables::GetString(DT_RPC).Length(), 0u);
    EXPECT_EQ(Tunables::GetString(TS_END).Length(), 0u);
    EXPECT_FALSE(Tunables::IsSet(-1));
    EXPECT_FALSE(Tunables::IsSet(TS_END));
    // Neither string row has a default.
    EXPECT_EQ(Tunables::GetString(TS_SSL_CLIENT_CA_PATH).Length(), 0u);
    EXPECT_EQ(Tunables::GetString(TS_SSL_KEYLOG_FILE).Length(), 0u);
}

// ---- Debug::SetLevels -----------------------------------------------------

struct Expect
{
    int row;
    // The value as stored, after units, rounding and clamping, not the number written in the text.
    int value;
    bool set;
};

// One text for SetLevels and its whole effect on the numeric rows. An empty expected list is a
// claim too: the text must change nothing.
struct SetLevelsCase
{
    const char *before; // applied first (may be null)
    const char *text;
    bool fromFile;
    std::vector<Expect> expected; // rows that change; every other row keeps its value
};

// A number is multiplied by its units, brought up to a multiple of the modulus and kept within the
// bounds. "net.tcpsize=3000" becomes 3 * 1024 = 3072, and "dbopen.pagesize=9000" becomes 2 * 8192
// = 16384. "diff.sthresh=3M" has unit 1000, so it is 3 * 1000 * 1000. A name without "=" sets 0,
// an unknown name is skipped while the rest of the list applies, and a later entry for the same
// row wins.
const SetLevelsCase setLevelsCases[] = {
    // Everyday setting texts: levels, K and M units, rounding up to the
    // modulus, clamping to the bounds.
    {nullptr, "rpc=3,net=2", false, {{DT_RPC, 3, true}, {DT_NET, 2, true}}},
    {nullptr, "net.tcpsize=64k", false, {{T_NET_TCPSIZE, 65536, true}}},
    {nullptr, "net.tcpsize=1M", false, {{T_NET_TCPSIZE, 1048576, true}}},
    {nullptr, "net.tcpsize=100", false, {{T_NET_TCPSIZE, 1024, true}}},
    {nullptr, "net.tcpsize=3000", false, {{T_NET_TCPSIZE, 3072, true}}},
    {nullptr, "dbopen.pagesize=9000", false, {{T_DBOPEN_PAGESIZE, 16384, true}}},
    {nullptr, "filesys.bufsize=100", false, {{T_FILESYS_BUFSIZE, 4096, true}}},
    {nullptr, "rpc=-1", false, {{DT_RPC, 0, true}}},
    {nullptr, "zlib.compression.level=-1", false, {{T_ZLIB_COMPRESSION_LEVEL, -1, true}}},
    {nullptr, "rpc=7x", false, {{DT_RPC, 7, true}}},
    {"rpc=4", "net=1,rpc", false, {{DT_NET, 1, true}, {DT_RPC, 0, true}}},
    {nullptr, "RPC=1", false, {}},
    {nullptr, "unknown=5", false, {}},
    {nullptr, "ZVPORT=host:1666", false, {}},
    // Suffixes and units.
    {nullptr, "filesys.bufsize=2m", false, {{T_FILESYS_BUFSIZE, 2097152, true}}},
    {nullptr, "diff.sthresh=2K", false, {{T_DIFF_STHRESH, 2000, true}}},
    {nullptr, "diff.sthresh=3M", false, {{T_DIFF_STHRESH, 3000000, true}}},
    {nullptr, "net.tcpsize=1KM", false, {{T_NET_TCPSIZE, 268435456, true}}}, // 1024^3, clamped
    {nullptr, "map.joinmax2=7km", false, {{T_MAP_JOINMAX2, INT_MAX, true}}}, // 7e9 saturates
    {nullptr, "net.keepalive.idle=5k", false, {{T_NET_KEEPALIVE_IDLE, 5000, true}}},
    {nullptr, "rpc=2K", false, {{DT_RPC, 2, true}}}, // unit 1, then clamped
    {nullptr, "rpc=9K", false, {{DT_RPC, 9, true}}},
    {nullptr, "net.tcpsize=-5", false, {{T_NET_TCPSIZE, 1024, true}}},
    {nullptr, "net.tcpsize=268435455", false, {{T_NET_TCPSIZE, 268435456, true}}},
    {nullptr, "dbopen.pagesize=1", false, {{T_DBOPEN_PAGESIZE, 8192, true}}},
    {nullptr, "dbopen.pagesize=8193", false, {{T_DBOPEN_PAGESIZE, 16384, true}}},
    {nullptr, "map.maxwild=0", false, {{T_MAP_MAXWILD, 1, true}}},
    {nullptr, "server.oom_adj_score=-5000", false, {{T_SERVER_OOM_ADJ_SCORE, -1000, true}}},
    {nullptr,
     "sys.memory.mi.arenaeagercommit=2",
     false,
     {{T_SYS_MEMORY_MI_ARENAEAGERCOMMIT, 1, true}}},
    {nullptr, "stg=25", false, {{DT_STG, 25, true}}},
    {nullptr, "rpc= 3", false, {{DT_RPC, 0, true}}}, // the sign or digits must follow "="
    {nullptr, "rpc=--3", false, {{DT_RPC, 0, true}}},
    {nullptr, "rpc=+3", false, {{DT_RPC, 0, true}}},
    {nullptr, "rpc=3 ", false, {{DT_RPC, 3, true}}},
    {nullptr, "rpc==3", false, {{DT_RPC, 0, true}}},
    // Beyond 32 bits: saturation.
    {nullptr, "net.bufsize=99999999999999999999", false, {{T_NET_BUFSIZE, INT_MAX, true}}},
    {nullptr, "net.bufsize=4000000KM", false, {{T_NET_BUFSIZE, INT_MAX, true}}},
    {nullptr, "net.bufsize=2147483648", false, {{T_NET_BUFSIZE, INT_MAX, true}}},
    {nullptr, "zlib.compression.level=-99999999999", false, {{T_ZLIB_COMPRESSION_LEVEL, -1, true}}},
    {nullptr,
     "sys.memory.mi.reservehugeospagesat=-2147483648",
     false,
     {{T_SYS_MEMORY_MI_RESERVEHUGEOSPAGESAT, -1, true}}},
    // Lists.
    {nullptr, "rpc=2,", false, {{DT_RPC, 2, true}}},
    {nullptr, ",,rpc=1,,net=2", false, {{DT_RPC, 1, true}, {DT_NET, 2, true}}},
    {nullptr, "rpc=1,RPC=5,rpc=3", false, {{DT_RPC, 3, true}}},
    {nullptr, "rpc=3,ZVPORT=host:1666,net=4", false, {{DT_RPC, 3, true}, {DT_NET, 4, true}}},
    {nullptr, "=5", false, {}},
    {nullptr, "rpc=3,net=2", true, {{DT_RPC, 3, true}, {DT_NET, 2, true}}},
};

// Stops at T_END because Get gives 0 for string rows. The index in the result is the row number,
// which lets SetLevelsCases overwrite single entries.
std::vector<int> AllValues()
{
    std::vector<int> values;
    for (int row = 0; row < T_END; ++row)
        values.push_back(Tunables::Get(row));
    return values;
}

// Runs on to TS_END, since string rows carry a set flag as well.
std::vector<bool> AllFlags()
{
    std::vector<bool> flags;
    for (int row = 0; row < TS_END; ++row)
        flags.push_back(Tunables::IsSet(row));
    return flags;
}

TEST_F(TunablesTest, SetLevelsCases)
{
    for (const SetLevelsCase &c : setLevelsCases)
    {
        SCOPED_TRACE(c.text);
        // Restores the table at the end of each pass, so "rpc=3" from one case is not part of the
        // next one's starting state.
        Tunables::Snapshot perCase;
        // Must run before the two copies are taken, so its effect belongs to the baseline. With
        // "rpc=4" first, the baseline holds 4 and "net=1,rpc" is then seen to bring it to 0.
        if (c.before) Debug::SetLevels(c.before);
        std::vector<int> values = AllValues();
        std::vector<bool> flags = AllFlags();
        for (const Expect &e : c.expected)
        {
            // The expected changes are laid over the baseline and all numeric rows are compared
            // afterwards, so a text that disturbs an unlisted row fails as well.
            values[e.row] = e.value;
            flags[e.row] = e.set;
        }
        // Capturing must be ended by GetCapturedStdout before the next pass starts it again.
        testing::internal::CaptureStdout();
        Debug::SetLevels(c.text, c.fromFile);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no message, ever";
        std::vector<int> after = AllValues();
        std::vector<bool> afterFlags = AllFlags();
        for (int row = 0; row < T_END; ++row)
        {
            EXPECT_EQ(after[row], values[row]) << Tunables::Name(row);
            EXPECT_EQ(afterFlags[row], flags[row]) << Tunables::Name(row);
        }
        EXPECT_EQ(Tunables::GetString(TS_SSL_KEYLOG_FILE).Length(), 0u);
    }
}

TEST_F(TunablesTest, ANumberAloneSetsEveryCategoryWithoutFlags)
{
    struct LevelCase
    {
        const char *text;
        int level;
    };
    // None of these texts contains "=", so they are read as one level. Unlike "name=value", this
    // form accepts leading blanks and a plus sign, and goes past the bounds: "rpc=-1" stores 0,
    // while "-3" stores -3. Text without leading digits counts as 0, so even "abc" and the empty
    // text reset every category, "protect" included.
    const LevelCase levels[] = {
        {"5", 5},
        {"50", 50}, // no bounds
        {"  7", 7},
        {"-3", -3},
        {"+4", 4},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const LevelCase &l : levels)
    {
        // No snapshot per case is needed, because each text overwrites all the categories that the
        // loop reads.
        Debug::SetLevels(l.text);
        for (int row = 0; row < DT_COUNT; ++row)
        {
            EXPECT_EQ(Tunables::Get(row), l.level) << '"' << l.text << "\" " << Tunables::Name(row);
            EXPECT_FALSE(Tunables::IsSet(row)) << Tunables::Name(row);
        }
        // The tunables proper are not categories.
        EXPECT_EQ(Tunables::Get(T_NET_TCPSIZE), 524288);
        EXPECT_EQ(Tunables::Get(T_CLUSTER_JOURNAL_SHARED), 0);
    }
}

TEST_F(TunablesTest, SetFlagsStaySetAndValuesCanChangeAgain)
{
    Debug::SetLevels("net.tcpsize=2048");
    EXPECT_TRUE(Tunables::IsSet(T_NET_TCPSIZE));
    // Both sizes are multiples of 1024 within the bounds, so they are stored unrounded.
    Debug::SetLevels("net.tcpsize=4096");
    EXPECT_EQ(Tunables::Get(T_NET_TCPSIZE), 4096);
    EXPECT_TRUE(Tunables::IsSet(T_NET_TCPSIZE));
    Debug::SetLevels("3"); // all categories: flags untouched
    EXPECT_TRUE(Tunables::IsSet(T_NET_TCPSIZE));
    // The "3" above gave this category a value, yet its flag stays clear: only naming a row marks
    // it as set.
    EXPECT_FALSE(Tunables::IsSet(DT_RPC));
}

TEST_F(TunablesTest, StringRows)
{
    EXPECT_FALSE(Tunables::IsSet(TS_SSL_CLIENT_CA_PATH));
    Debug::SetLevels("ssl.client.ca.path=/etc/quarnel/ca.pem");
    EXPECT_TRUE(Tunables::IsSet(TS_SSL_CLIENT_CA_PATH));
    EXPECT_STREQ(Tunables::GetString(TS_SSL_CLIENT_CA_PATH).Text(), "/etc/quarnel/ca.pem");

    // The value is the rest of the segment, "=" included.
    Debug::SetLevels("rpc=1,ssl.client.ca.path=a=b c,net=2");
    // Only the first "=" separates name from value; the next comma ends the value, so blanks are
    // kept and "net=2" is still read as its own entry.
    EXPECT_STREQ(Tunables::GetString(TS_SSL_CLIENT_CA_PATH).Text(), "a=b c");
    EXPECT_EQ(Tunables::Get(DT_NET), 2);

    // A name alone is the empty text.
    Debug::SetLevels("rpc=1,ssl.client.ca.path");
    // The earlier "a=b c" is replaced, not kept, and the flag stays on.
    EXPECT_EQ(Tunables::GetString(TS_SSL_CLIENT_CA_PATH).Length(), 0u);
    EXPECT_TRUE(Tunables::IsSet(TS_SSL_CLIENT_CA_PATH));
}

TEST_F(TunablesTest, AnEmptyKeyLogFileIsSetAndEmpty)
{
    Debug::SetLevels("ssl.keylog.file=");
    // The length is 0 whether the row was set to nothing or never set, so the flag is the only way
    // to tell the two apart.
    EXPECT_TRUE(Tunables::IsSet(TS_SSL_KEYLOG_FILE));
    EXPECT_EQ(Tunables::GetString(TS_SSL_KEYLOG_FILE).Length(), 0u);
}

TEST_F(TunablesTest, TheKeyLogFileCannotBeSetFromAFile)
{
    // ssl.keylog.file is honoured only from the process
    // environment.  The rest of the text still applies.
    Debug::SetLevels("rpc=2,ssl.keylog.file=/tmp/keys,net=3", true);
    // The entry is dropped whole, flag and value, while its neighbours on both sides take effect.
    // The same name is accepted below when the second argument is left out.
    EXPECT_FALSE(Tunables::IsSet(TS_SSL_KEYLOG_FILE));
    EXPECT_EQ(Tunables::GetString(TS_SSL_KEYLOG_FILE).Length(), 0u);
    EXPECT_EQ(Tunables::Get(DT_RPC), 2);
    EXPECT_EQ(Tunables::Get(DT_NET), 3);

    // The other string row is not affected by the rule.
    Debug::SetLevels("ssl.client.ca.path=/ca.pem", true);
    EXPECT_STREQ(Tunables::GetString(TS_SSL_CLIENT_CA_PATH).Text(), "/ca.pem");

    // From the program (the environment's caller) it is taken.
    Debug::SetLevels("ssl.keylog.file=/tmp/keys");
    EXPECT_STREQ(Tunables::GetString(TS_SSL_KEYLOG_FILE).Text(), "/tmp/keys");
}

TEST_F(TunablesTest, SnapshotPutsEverythingBack)
{
    {
        // Nested inside the fixture's snapshot. Its destructor runs at the closing brace, so the
        // checks after the block see what it restored, before the fixture's own turn.
        Tunables::Snapshot inner;
        Debug::SetLevels("rpc=5,net.tcpsize=2k,ssl.keylog.file=/k");
        // Raises every category to 9, "protect" too. That is why the check for 1 further down
        // matters: it shows the old value coming back, not a general reset to 0.
        Debug::SetLevels("9");
        // The level of the calling thread is held apart from the shared table, and the snapshot
        // has to bring back that as well.
        Tunables::SetThreadLevel(DT_MAP, 4);
    }
    EXPECT_EQ(Tunables::Get(DT_RPC), 0);
    EXPECT_FALSE(Tunables::IsSet(DT_RPC));
    EXPECT_EQ(Tunables::Get(T_NET_TCPSIZE), 524288);
    EXPECT_FALSE(Tunables::IsSet(T_NET_TCPSIZE));
    EXPECT_FALSE(Tunables::IsSet(TS_SSL_KEYLOG_FILE));
    EXPECT_EQ(Tunables::GetString(TS_SSL_KEYLOG_FILE).Length(), 0u);
    EXPECT_EQ(Tunables::Get(DT_PROTECT), 1);
    EXPECT_EQ(Tunables::ThreadLevel(DT_MAP), -1);
}

// ---- per-thread levels ----------------------------------------------------

TEST_F(TunablesTest, WithoutAThreadLevelGetIsTheProcessWideValue)
{
    Debug::SetLevels("net=3");
    // -1 is the answer for a thread that has set no level of its own.
    EXPECT_EQ(Tunables::ThreadLevel(DT_NET), -1);
    EXPECT_EQ(Tunables::Get(DT_NET), 3);
}

TEST_F(TunablesTest, TheThreadLevelWinsOnlyWhenSetAndGreater)
{
    struct ThreadCase
    {
        const char *global;
        int own;
        int expected;
    };
    // Get gives the greater of the two levels unless the own level is -1. With the table at -5, an
    // own level of -2 wins, but -1 does not, although it is the greater number.
    const ThreadCase cases[] = {
        {"net=2", 5, 5},  {"net=7", 5, 7}, {"net=5", 5, 5},
        {"net=2", -1, 2}, {"-3", 0, 0}, // a greater own level wins also over negative levels
        {"-5", -1, -5},                 // -1 means unset, not a level
        {"-5", -2, -2},
    };
    for (const ThreadCase &c : cases)
    {
        // The negative levels are given as bare numbers because "net=-3" would be clamped to the
        // category's minimum of 0.
        Debug::SetLevels(c.global);
        Tunables::SetThreadLevel(DT_NET, c.own);
        EXPECT_EQ(Tunables::Get(DT_NET), c.expected) << c.global << " own " << c.own;
    }
}

TEST_F(TunablesTest, ThreadLevelsBelongToOneThreadAndOnlyToCategories)
{
    Debug::SetLevels("net=1");
    Tunables::SetThreadLevel(DT_NET, 6);
    // No read below is expected to give -100, so finding it afterwards would mean that the thread
    // never stored its result.
    int seenElsewhere = -100;
    int ownElsewhere = -100;
    std::thread other(
        [&]
        {
            seenElsewhere = Tunables::Get(DT_NET);
            ownElsewhere = Tunables::ThreadLevel(DT_NET);
        });
    // The thread writes to the locals by reference, so it has to finish before they are read here
    // and before they go out of scope.
    other.join();
    EXPECT_EQ(Tunables::Get(DT_NET), 6);
    // The other thread sees the shared 1 and not this thread's 6, since it has no level of its
    // own.
    EXPECT_EQ(seenElsewhere, 1);
    EXPECT_EQ(ownElsewhere, -1);

    // The number is far above the row's value, so it would win in Get if thread levels applied to
    // this row.
    Tunables::SetThreadLevel(T_NET_TCPSIZE, 999999999); // not a category: ignored
    EXPECT_EQ(Tunables::Get(T_NET_TCPSIZE), 524288);
    EXPECT_EQ(Tunables::ThreadLevel(T_NET_TCPSIZE), -1);
}

} // namespace

} // namespace tunables_test

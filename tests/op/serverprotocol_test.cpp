// Tests of the server protocol record: the release-name table (kept
// verbatim, its default text's spelling included), the too-old rule and
// the comparison that makes a connection drop its link.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "op/serverprotocol.h"

namespace serverprotocol_test
{

// Sweeps each level from -10 to 70 except -1, so the gaps in the table are checked as well as its
// rows. A level with a row must give that row's name, and a level without one must give the
// default text: 28 gives "2009.2", while 29 falls through to the default.
TEST(ServerProtocolTest, ReleaseNamesByLevel)
{
    const std::map<int, std::string> table = {
        {0, "Unknown server version"},
        {1, "1997.1"},
        {2, "1997.2"},
        {3, "1997.3"},
        {4, "1998.2"},
        {5, "1998.2"},
        {6, "1999.1"},
        {7, "1999.1"},
        {8, "1999.2"},
        {9, "2000.1"},
        {10, "2000.2"},
        {11, "2001.1"},
        {12, "2001.2"},
        {13, "2002.1"},
        {14, "2002.2"},
        {15, "2003.1"},
        {16, "2003.1"},
        {17, "2003.2"},
        {18, "2004.2"},
        {19, "2005.1"},
        {20, "2005.2"},
        {21, "2006.1"},
        {22, "2006.2"},
        {23, "2007.2"},
        {24, "2007.3"},
        {25, "2008.1"},
        {26, "2008.2"},
        {27, "2009.1"},
        {28, "2009.2"},
        {31, "2011.1"},
        {32, "2012.1"},
        {33, "2012.2"},
        {34, "2013.1"},
        {35, "2013.2"},
        {36, "2013.3"},
        {37, "2014.1"},
        {38, "2014.2"},
        {39, "2015.1"},
        {40, "2015.2"},
        {41, "2016.1"},
        {42, "2016.2"},
        {43, "2017.1"},
        {44, "2017.2"},
        {45, "2018.1"},
        {46, "2018.2"},
        {47, "2019.1"},
        {48, "2019.1"},
        {50, "2020.1"},
        {51, "2020.2"},
        {52, "2021.1"},
        {53, "2021.2"},
        {54, "2022.1"},
        {55, "2022.2"},
        {56, "2023.1"},
        {57, "2023.2"},
        {58, "2024.1"},
    };
    // The record is const and its level is never set, so the level passed to versionName alone
    // decides the name.
    const Op::ServerProtocol protocol;
    for (int level = -10; level <= 70; ++level)
    {
        if (level == -1) continue; // means the record's own level (below)
        const auto row = table.find(level);
        // Levels below zero and levels past the last row share one fallback: 58 is "2024.1", but
        // 59 and -7 both give the default text.
        const std::string expected = row == table.end() ? "later then 2018.2" : row->second;
        EXPECT_EQ(protocol.versionName(level).toStdString(), expected) << "level " << level;
    }
    // These gaps are checked against a literal, apart from the table, so a row added by mistake
    // for 29, 30, 49 or 59 fails here. Level 1000 lies beyond the sweep.
    for (int level : {29, 30, 49, 59, -7, 1000})
        EXPECT_EQ(protocol.versionName(level).toStdString(), "later then 2018.2") << level;
}

// Without an argument versionName uses the stored level, which is 0 in a new record and again
// after clear().
TEST(ServerProtocolTest, OwnLevelByDefault)
{
    Op::ServerProtocol protocol;
    EXPECT_EQ(protocol.versionName().toStdString(), "Unknown server version");
    protocol.setLevel(46);
    EXPECT_EQ(protocol.versionName().toStdString(), "2018.2");
    protocol.clear();
    EXPECT_EQ(protocol.versionName().toStdString(), "Unknown server version");
}

TEST(ServerProtocolTest, TooOldBelowLevel32)
{
    // The limit lies between 31 and 32. Only level 0 counts as unknown: -5 is too old yet not
    // unknown.
    struct Case
    {
        int level;
        bool unknown;
        bool tooOld;
    } cases[] = {
        {-5, false, true},  {0, true, true},    {1, false, true},   {31, false, true},
        {32, false, false}, {33, false, false}, {96, false, false},
    };
    for (const Case &c : cases)
    {
        Op::ServerProtocol protocol;
        protocol.setLevel(c.level);
        EXPECT_EQ(protocol.isUnknown(), c.unknown) << c.level;
        EXPECT_EQ(protocol.isTooOld(), c.tooOld) << c.level;
    }
}

// Each row changes at most one field of a copy of the base, so a field left out of operator!=
// fails under its own name. The "same" row catches a comparison that always reports a difference.
TEST(ServerProtocolTest, EveryFieldTakesPartInTheComparison)
{
    Op::ServerProtocol base;
    base.setLevel(40);
    base.setSecurity(2);
    base.setCaseSensitive(true);
    base.setUnicode(false);
    struct Case
    {
        const char *name;
        void (*change)(Op::ServerProtocol &);
        bool different;
    } cases[] = {
        {"same", [](Op::ServerProtocol &) {}, false},
        {"level", [](Op::ServerProtocol &p) { p.setLevel(41); }, true},
        {"security", [](Op::ServerProtocol &p) { p.setSecurity(0); }, true},
        {"case", [](Op::ServerProtocol &p) { p.setCaseSensitive(false); }, true},
        {"unicode only", [](Op::ServerProtocol &p) { p.setUnicode(true); }, true},
    };
    for (const Case &c : cases)
    {
        Op::ServerProtocol other = base;
        c.change(other);
        EXPECT_EQ(base != other, c.different) << c.name;
    }

    // Clearing must undo the level of 40, the security of 2 and the case flag, and leave a record
    // equal to a new one.
    Op::ServerProtocol cleared = base;
    cleared.clear();
    EXPECT_EQ(cleared.level(), 0);
    EXPECT_EQ(cleared.security(), 0);
    EXPECT_FALSE(cleared.caseSensitive());
    EXPECT_FALSE(cleared.isUnicode());
    EXPECT_FALSE(cleared != Op::ServerProtocol());
}

} // namespace serverprotocol_test

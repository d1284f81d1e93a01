// The shared protocol words (tags/tags.h): the size and order of each group,
// that no word repeats inside a group, that the only words two groups share
// are the twelve command words that are also field names, and that every
// unit holds its own instances, compared by value.

#include <gtest/gtest.h>

#include <QSet>

#include "tags/taggroups.h"

// Checks the shared word constants and the Group arrays that list pointers to them. The group
// tests work on positions and contents: sizes, order, repeats, and words common to two groups,
// mostly found through indexIn. The constant tests compare single words by value, and use
// addresses only to show that two constants, or the same constant in two units, are separate
// objects. The function declared here returns the address of CmdChanges as the second unit sees
// it.
const QString *otherUnitCmdChanges(); // otherunit_fixture.cpp

namespace tags_test
{

namespace
{

using namespace Tags;

// Scans from the front and compares the text behind each pointer, so a word built at run time is
// found as well. Gives the first position, or -1 when the word is absent; callers that compare
// positions must rule out -1 first.
int indexIn(const Group &group, const QString &word)
{
    for (int i = 0; i < group.count; ++i)
        if (*group.words[i] == word) return i;
    return -1;
}

// The repeat and sharing tests run over this list, so a new group is covered by them only after it
// is added here.
const Group *const allGroups[] = {&ClientFunctionGroup, &ProtocolLevelGroup, &RpcBuiltinGroup,
                                  &CommandWordGroup,    &TaggedFieldGroup,   &ClusterSettingGroup};

TEST(TagGroups, SizesFirstAndLastWords)
{
    struct Case
    {
        const Group *group;
        int count;
        const char *first;
        const char *last;
    };
    // The counts are exact, so adding or removing a word means changing its group's number here,
    // and also the first or last word if an end of the list moves.
    const Case cases[] = {
        {&ClientFunctionGroup, 48, "client-Ack", "client-WriteMerge"},
        {&ProtocolLevelGroup, 6, "1", "7"},
        {&RpcBuiltinGroup, 10, "compress1", "release"},
        {&CommandWordGroup, 76, "add", "zip"},
        {&TaggedFieldGroup, 485, "action", "zksEntity"},
        {&ClusterSettingGroup, 12, "brokercfg", "zkhostport"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.group->name);
        // Stops the test on a mismatch, because the expected count is used as an index below and
        // could reach past a shorter array.
        ASSERT_EQ(c.group->count, c.count);
        EXPECT_EQ(*c.group->words[0], QLatin1String(c.first));
        EXPECT_EQ(*c.group->words[c.count - 1], QLatin1String(c.last));
    }
}

TEST(TagGroups, NoWordRepeatsInsideAGroup)
{
    for (const Group *group : allGroups)
    {
        // Starts empty for each group, because a word may stand in two groups, as "add" does.
        QSet<QString> seen;
        for (int i = 0; i < group->count; ++i)
        {
            const QString &word = *group->words[i];
            EXPECT_FALSE(word.isEmpty()) << group->name << " #" << i;
            EXPECT_FALSE(seen.contains(word)) << group->name << ": " << word.toStdString();
            seen.insert(word);
        }
    }
}

TEST(TagGroups, OnlyTheTwelveWordsStandInTwoGroups)
{
    const QSet<QString> twelve = {"add", "branch", "change", "client",   "counter", "delete",
                                  "job", "label",  "reopen", "resolved", "stream",  "user"};
    for (const Group *a : allGroups)
        for (const Group *b : allGroups)
        {
            if (a >= b) continue;
            QSet<QString> shared;
            // Collects the common words by value, since the two groups hold pointers to different
            // objects even for equal text.
            for (int i = 0; i < a->count; ++i)
                if (indexIn(*b, *a->words[i]) >= 0) shared.insert(*a->words[i]);
            const bool commandsAndFields = a == &CommandWordGroup && b == &TaggedFieldGroup;
            // Compares whole sets, so a newly shared word fails the test just as a lost one does.
            EXPECT_EQ(shared, commandsAndFields ? twelve : QSet<QString>())
                << a->name << " / " << b->name;
        }
}

TEST(TagGroups, NamedOrderWithinGroups)
{
    // A numbered variant stands before its plain name; small families follow
    // the name they belong to.
    struct Case
    {
        const Group *group;
        const char *before;
        const char *after;
    };
    // Fixes only which word of each pair comes first; other words may stand between them.
    const Case cases[] = {
        {&TaggedFieldGroup, "rev2", "rev"},
        {&TaggedFieldGroup, "type2", "type3"},
        {&TaggedFieldGroup, "type4", "type"},
        {&TaggedFieldGroup, "change2", "change"},
        {&TaggedFieldGroup, "depotFile2", "depotFile"},
        {&TaggedFieldGroup, "altArg6", "altArg"},
        {&TaggedFieldGroup, "commit", "author"},
        {&TaggedFieldGroup, "digestType", "GitBinary"},
        {&TaggedFieldGroup, "md5", "sha256"},
        {&CommandWordGroup, "diff2", "diff"},
        {&RpcBuiltinGroup, "release2", "release"},
        {&ProtocolLevelGroup, "1", "96"},
        {&ClusterSettingGroup, "zvtarget", "pid"},
    };
    for (const Case &c : cases)
    {
        const int before = indexIn(*c.group, QLatin1String(c.before));
        const int after = indexIn(*c.group, QLatin1String(c.after));
        // Without these two checks a missing first word would pass unnoticed, because its position
        // -1 is less than any valid one.
        ASSERT_GE(before, 0) << c.before;
        ASSERT_GE(after, 0) << c.after;
        EXPECT_LT(before, after) << c.group->name << ": " << c.before << " / " << c.after;
    }
    // Stricter than the table above: these pairs must be direct neighbours, with no word between
    // them.
    EXPECT_EQ(indexIn(TaggedFieldGroup, "type4") + 1, indexIn(TaggedFieldGroup, "type"));
    EXPECT_EQ(indexIn(TaggedFieldGroup, "rev2") + 1, indexIn(TaggedFieldGroup, "rev"));
    EXPECT_EQ(indexIn(TaggedFieldGroup, "commit") + 1, indexIn(TaggedFieldGroup, "author"));
}

TEST(TagGroups, EveryClientFunctionNameHasTheClientPrefix)
{
    for (int i = 0; i < ClientFunctionGroup.count; ++i)
        EXPECT_TRUE(ClientFunctionGroup.words[i]->startsWith("client-"))
            << ClientFunctionGroup.words[i]->toStdString();
    // Pins a name that must stay out of the group, next to one that must be in it at whatever
    // position.
    EXPECT_EQ(indexIn(ClientFunctionGroup, "client-WriteVarPartial"), -1);
    EXPECT_GE(indexIn(ClientFunctionGroup, "client-ScanDir"), 0);
}

TEST(TagConstants, ComparisonsAreExactAndCaseSensitive)
{
    struct Case
    {
        // A reference, so the comparison reads the constant itself and not a copy made for the
        // table.
        const QString &constant;
        const char *text;
    };
    const Case cases[] = {
        {TagAuthorCapital, "Author"},
        {TagAuthor, "author"},
        {TagGitBinary, "GitBinary"},
        {TagGitText, "GitText"},
        {TagServerID, "serverID"},
        {ClusterServerid, "serverid"},
        {TagRev2, "rev2"},
        {TagRev, "rev"},
        {RpcRelease2, "release2"},
        {RpcRelease, "release"},
        {TagType2, "type2"},
        {TagType, "type"},
        {TagLbrReplication, "lbr.replication"},
        {ClientProtocolLevel, "96"},
        {ClientWriteFile, "client-WriteFile"},
        {RpcFuncHandler, "funcHandler"},
        {RpcErrorHandler, "errorHandler"},
    };
    for (const Case &c : cases)
    {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(c.constant, text);
        // Skips the check where changing case changes nothing. For "96" both conditions are false,
        // for "author" only the upper-case form is tried, and for "Author" both forms are.
        if (text.toUpper() != text)
        {
            EXPECT_NE(c.constant, text.toUpper()) << c.text;
        }
        if (text.toLower() != text)
        {
            EXPECT_NE(c.constant, text.toLower()) << c.text;
        }
    }
    // The first and third of these pairs differ in letter case alone, as author and Author do, so
    // a comparison that ignored case would merge them.
    EXPECT_NE(TagAuthorCapital, TagAuthor);
    EXPECT_NE(TagGitText, QStringLiteral("gittext"));
    EXPECT_NE(TagServerID, ClusterServerid);
    EXPECT_NE(TagRev2, TagRev);
    // Three letters, the dot and eleven letters make 15.
    EXPECT_EQ(TagLbrReplication.size(), 15); // one name, never split at the dot
}

TEST(TagConstants, TheTwelveSharedWordsCompareEqualAcrossGroups)
{
    struct Case
    {
        // These must be references: with copies, the address check below would compare members of
        // the table and succeed whatever the constants were.
        const QString &command;
        const QString &field;
        const char *received;
    };
    const Case cases[] = {
        {CmdAdd, TagAdd, "add"},
        {CmdBranch, TagBranch, "branch"},
        {CmdChange, TagChange, "change"},
        {CmdClient, TagClient, "client"},
        {CmdCounter, TagCounter, "counter"},
        {CmdDelete, TagDelete, "delete"},
        {CmdJob, TagJob, "job"},
        {CmdLabel, TagLabel, "label"},
        {CmdReopen, TagReopen, "reopen"},
        {CmdResolved, TagResolved, "resolved"},
        {CmdStream, TagStream, "stream"},
        {CmdUser, TagUser, "user"},
    };
    for (const Case &c : cases)
    {
        // The two names are separate objects with equal text, so code must compare values;
        // comparing addresses would treat a command word and the matching field as different.
        EXPECT_NE(&c.command, &c.field) << c.received;
        EXPECT_EQ(c.command, c.field) << c.received;
        // Builds the word from raw bytes at run time, so equality cannot come from shared string
        // data.
        EXPECT_EQ(c.field, QString::fromLatin1(QByteArray(c.received)));
    }
}

TEST(TagConstants, EachUnitOwnsItsInstancesWithEqualText)
{
    // A namespace-scope const object has internal linkage by default, which gives each unit that
    // includes the header its own copy. An address taken in one unit is therefore no key for
    // finding the word in another.
    EXPECT_NE(otherUnitCmdChanges(), &CmdChanges);
    EXPECT_EQ(*otherUnitCmdChanges(), CmdChanges);
    // The group arrays point at this unit's own instances.
    EXPECT_EQ(CommandWordGroup.words[indexIn(CommandWordGroup, "changes")], &CmdChanges);
}

} // namespace

} // namespace tags_test

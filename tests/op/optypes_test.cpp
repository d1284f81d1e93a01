// Operation types: the enumeration's numbers, the command words with their
// exceptions, the reverse look-up, the open actions, and the task factory
// with createOperation's command-group rule.

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QMetaType>

#include <memory>
#include <set>

#include "op/commandgroup.h"
#include "op/commandgroupscope.h"
#include "op/opfstat.h"
#include "op/optypes.h"
#include "op/task.h"
#include "tags/renametable.h"

namespace optypes_test
{

namespace
{

using Op::OperationType;
namespace T = Op::OpTypes_h;
namespace F = Op::OpFstat_h;

// The cast checks nothing, which lets the tests build values outside the enumeration, such as -2,
// 122 or 1000, and pass them to the functions under test.
OperationType type(int value)
{
    return static_cast<OperationType>(value);
}

} // namespace

// The table is a sample with gaps, so the key count below catches enumerators added or removed
// between its rows. A type inserted in the middle would also shift the later numbers and break
// their rows.
TEST(OperationType, NumbersAreFixed)
{
    static const struct
    {
        OperationType type;
        int value;
        const char *key;
    } cases[] = {
        {T::OT_Invalid, -1, "OT_Invalid"},
        {T::OT_Add, 0, "OT_Add"},
        {T::OT_Attribute, 4, "OT_Attribute"},
        {T::OT_Broker, 7, "OT_Broker"},
        {T::OT_Change, 9, "OT_Change"},
        {T::OT_Client, 11, "OT_Client"},
        {T::OT_CopyStreamSpec, 16, "OT_CopyStreamSpec"},
        {T::OT_Counter, 17, "OT_Counter"},
        {T::OT_Fstat, 37, "OT_Fstat"},
        {T::OT_Info, 43, "OT_Info"},
        {T::OT_Login, 59, "OT_Login"},
        {T::OT_Monitor, 63, "OT_Monitor"},
        {T::OT_Merge, 64, "OT_Merge"},
        {T::OT_MergeStreamSpec, 65, "OT_MergeStreamSpec"},
        {T::OT_Obliterate, 67, "OT_Obliterate"},
        {T::OT_Populate, 70, "OT_Populate"},
        {T::OT_Print, 71, "OT_Print"},
        {T::OT_Protects, 74, "OT_Protects"},
        {T::OT_Spec, 96, "OT_Spec"},
        {T::OT_Stream, 97, "OT_Stream"},
        {T::OT_Submit, 102, "OT_Submit"},
        {T::OT_Sync, 104, "OT_Sync"},
        {T::OT_Graph, 106, "OT_Graph"},
        {T::OT_Tickets, 107, "OT_Tickets"},
        {T::OT_Topology, 109, "OT_Topology"},
        {T::OT_Workspaces, 121, "OT_Workspaces"},
    };
    const QMetaEnum meta = QMetaEnum::fromType<OperationType>();
    // The 123 keys are the numbers 0 to 121 and OT_Invalid at -1. A new enumerator changes this
    // count and also the totals 115 and 121 in the tests further down.
    EXPECT_EQ(meta.keyCount(), 123);
    for (const auto &c : cases)
    {
        EXPECT_EQ(int(c.type), c.value) << c.key;
        // The name is looked up from the number, so a second enumerator sharing a value could show
        // up here as the wrong key even when the number check passes.
        EXPECT_STREQ(meta.valueToKey(c.value), c.key);
    }
}

TEST(OperationType, CommandWords)
{
    static const struct
    {
        // Held as int and not as OperationType, so that the out-of-range numbers -2 and 122 can
        // stand in the same table as the enumerators.
        int type;
        const char *word;
    } exceptions[] = {
        {T::OT_Attribute, "attrib"},
        {T::OT_Broker, ""},
        {T::OT_CopyStreamSpec, "copy"},
        {T::OT_MergeStreamSpec, "merge"},
        {T::OT_StreamConvert, "stream"},
        {T::OT_StreamConvertSparse, "stream"},
        {T::OT_Tickets, ""},
        {T::OT_Invalid, ""},
        {-2, ""},
        {122, ""},
    };
    for (const auto &c : exceptions)
        EXPECT_EQ(Op::operationTypeName(type(c.type)), QString::fromLatin1(c.word)) << c.type;

    // Every other type runs its enumerator's name, lower-cased.
    const QMetaEnum meta = QMetaEnum::fromType<OperationType>();
    // Counts the types that follow the plain rule, so that the loop can't pass by treating too
    // many types as exceptions.
    int plain = 0;
    for (int value = 0; value < Op::operationTypeCount; ++value)
    {
        bool exception = false;
        for (const auto &c : exceptions)
            exception = exception || c.type == value;
        if (exception) continue;
        // Dropping three characters removes the "OT_" prefix: OT_RenameClient becomes
        // "RenameClient" and then "renameclient", with no separator between the words.
        const QString expected = QString::fromLatin1(meta.valueToKey(value)).mid(3).toLower();
        EXPECT_EQ(Op::operationTypeName(type(value)), expected);
        ++plain;
    }
    // Of the 122 types, seven are exceptions: OT_Attribute, OT_Broker, the two stream spec types,
    // the two stream conversions and OT_Tickets. The other three rows, -1, -2 and 122, lie outside
    // the loop, which leaves 122 - 7 = 115.
    EXPECT_EQ(plain, 115);
    // Two words written out by hand, because the loop derives its expectation from the same
    // enumerator names and wouldn't notice a renamed enumerator.
    EXPECT_EQ(Op::operationTypeName(T::OT_RenameClient), "renameclient");
    EXPECT_EQ(Op::operationTypeName(T::OT_Diff2), "diff2");
}

// The look-up is not the plain inverse of operationTypeName. OT_Attribute runs "attrib" but is
// found by "attribute", and some command words, such as "browse" and "trust", find nothing.
// Matching is exact: a capital letter or a trailing space gives OT_Invalid.
TEST(OperationType, FromName)
{
    static const struct
    {
        const char *word;
        OperationType type;
    } cases[] = {
        {"attrib", T::OT_Invalid},
        {"attribute", T::OT_Attribute},
        {"browse", T::OT_Invalid},
        {"diskspace", T::OT_Invalid},
        {"snap", T::OT_Invalid},
        {"topology", T::OT_Invalid},
        {"trust", T::OT_Invalid},
        {"changelist", T::OT_Change},
        {"changelists", T::OT_Changes},
        {"integ", T::OT_Integrate},
        {"integrate", T::OT_Integrate},
        {"broker", T::OT_Broker},
        {"tickets", T::OT_Tickets},
        {"copy", T::OT_Copy},
        {"merge", T::OT_Merge},
        {"stream", T::OT_Stream},
        {"Info", T::OT_Invalid},
        {"", T::OT_Invalid},
        {"Sync", T::OT_Invalid},
        {"sync ", T::OT_Invalid},
        {"sync", T::OT_Sync},
        {"add", T::OT_Add},
        {"workspaces", T::OT_Workspaces},
        {"protects", T::OT_Protects},
        {"populate", T::OT_Populate},
        {"zzz", T::OT_Invalid},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Op::operationTypeFromName(QString::fromLatin1(c.word)), c.type) << c.word;
    // A known word followed by a non-ASCII letter must miss. A comparison that dropped or cut off
    // such characters would wrongly find OT_Sync.
    EXPECT_EQ(Op::operationTypeFromName(QStringLiteral("sync\u00e9")), T::OT_Invalid);
    // The explicit length of 5 keeps the NUL as a fifth character of the string. Code that treated
    // the word as a C string would stop after "sync" and find a type.
    EXPECT_EQ(Op::operationTypeFromName(QString::fromUtf8("sync\0", 5)), T::OT_Invalid);

    // 116 words in all: every command word but six, and six more.
    std::set<QString> words;
    // The 115 plain words and "attrib" make 116 distinct command words. Six of them are not
    // accepted: "attrib", "browse", "diskspace", "snap", "topology" and "trust". That leaves 110,
    // and the six extra words below bring the total back to 116.
    for (int value = 0; value < Op::operationTypeCount; ++value)
    {
        const QString word = Op::operationTypeName(type(value));
        // The set folds words shared by several types into one entry: "stream" comes from
        // OT_Stream and both conversions but counts once. Types with an empty word are skipped.
        if (!word.isEmpty() && Op::operationTypeFromName(word) != T::OT_Invalid) words.insert(word);
    }
    // The extra words go through the look-up too, so one that stopped being recognised lowers the
    // total instead of being counted regardless.
    for (const char *extra :
         {"attribute", "broker", "changelist", "changelists", "integ", "tickets"})
        if (Op::operationTypeFromName(QString::fromLatin1(extra)) != T::OT_Invalid)
            words.insert(QString::fromLatin1(extra));
    EXPECT_EQ(words.size(), 116u);
    // A word maps back to a type whose word it is, apart from the older names.
    for (const QString &word : words)
    {
        const OperationType found = Op::operationTypeFromName(word);
        // A mismatch is allowed for the six extra words alone. For example, "integ" finds
        // OT_Integrate, whose word is "integrate", and "broker" finds OT_Broker, whose word is
        // empty.
        if (Op::operationTypeName(found) != word)
        {
            EXPECT_TRUE(word == "attribute" || word == "broker" || word == "changelist" ||
                        word == "changelists" || word == "integ" || word == "tickets")
                << word.toStdString();
        }
    }
    // Going through the word loses the conversion: three types share "stream", and the look-up
    // settles on OT_Stream. Code that needs the exact type has to keep the type and not the word.
    EXPECT_EQ(Op::operationTypeFromName(Op::operationTypeName(T::OT_StreamConvertSparse)),
              T::OT_Stream);
}

// Each row checks word to number, number to word and the deleted flag together, so the two
// directions can't drift apart. The numbers run from 0 to 14 without a gap.
TEST(OpenAction, WordsAndDeletedActions)
{
    static const struct
    {
        const char *word;
        int action;
        bool deleted;
    } cases[] = {
        {"none", 0, false},      {"add", 1, false},         {"archive", 2, true},
        {"branch", 3, false},    {"copy", 4, false},        {"delete", 5, true},
        {"edit", 6, false},      {"ignore", 7, false},      {"undid", 8, false},
        {"import", 9, false},    {"integrate", 10, false},  {"merge", 11, false},
        {"move/add", 12, false}, {"move/delete", 13, true}, {"purge", 14, true},
    };
    Op::OpenActionStringTable &table = Op::OpenActionStringTable::instance();
    for (const auto &c : cases)
    {
        EXPECT_EQ(int(Op::fileOpenActionFromString(QString::fromLatin1(c.word))), c.action)
            << c.word;
        EXPECT_EQ(table.text(static_cast<F::FileOpenAction>(c.action)), c.word);
        EXPECT_EQ(Op::isDeletedAction(static_cast<F::FileOpenAction>(c.action)), c.deleted)
            << c.word;
    }
    // A miss is not reported as an error: it gives FileOpen_None. "move" is a near miss, since the
    // moves are known by the full words "move/add" and "move/delete".
    for (const char *miss : {"edit into", "Edit", "", "move"})
        EXPECT_EQ(Op::fileOpenActionFromString(QString::fromLatin1(miss)), F::FileOpen_None)
            << miss;
    // A number past the table must fall back to "none" and not read beyond the end.
    EXPECT_EQ(table.text(static_cast<F::FileOpenAction>(99)), "none");
    // -1 and 15 are the nearest numbers on either side of the known range 0 to 14, where a wrong
    // bound would show first.
    EXPECT_FALSE(Op::isDeletedAction(static_cast<F::FileOpenAction>(-1)));
    EXPECT_FALSE(Op::isDeletedAction(static_cast<F::FileOpenAction>(15)));
    EXPECT_EQ(int(F::FileDisp_NotMapped), 4);
}

// Looking a type up by its name works once that name is known to the meta-type system, so a
// registration that was dropped or made under another spelling fails here.
TEST(OperationType, MetaTypesAreRegistered)
{
    for (const char *name :
         {"Op::OperationType", "Op::CommandGroupRef", "Op::TagDict", "Op::Fstat", "Op::Task*"})
        EXPECT_TRUE(QMetaType::fromName(name).isValid()) << name;
    EXPECT_EQ(QMetaType::fromName("Op::OperationType"), QMetaType::fromType<OperationType>());
    QString text;
    // The temporary stream is destroyed at the end of this statement, so the text is complete
    // before it is examined. The check looks for the key inside the text because QDebug may add a
    // scope or spaces around it.
    QDebug(&text) << T::OT_Fstat;
    EXPECT_TRUE(text.contains("OT_Fstat")) << text.toStdString();
}

TEST(TaskFactory, CreatesATaskForEveryKnownType)
{
    // These have no task: 107 is OT_Tickets, a valid type inside the range, and the others lie
    // outside it. Callers of create must therefore handle null even for a real enumerator.
    for (int value : {-2, -1, 107, 122, 1000})
        EXPECT_EQ(Op::Task::create(type(value), QString()), nullptr) << value;
    int made = 0;
    for (int value = 0; value < Op::operationTypeCount; ++value)
    {
        // The caller owns what create returns. The unique_ptr frees each task at the end of its
        // turn and also holds the null of OT_Tickets without trouble.
        std::unique_ptr<Op::Task> task(Op::Task::create(type(value), QStringLiteral("ignored")));
        if (value == T::OT_Tickets) continue;
        ASSERT_NE(task, nullptr) << value;
        EXPECT_EQ(task->type(), type(value));
        // The broker runs the word it was given; every other type its own.
        EXPECT_EQ(task->command(), value == T::OT_Broker ? QStringLiteral("ignored")
                                                         : Op::operationTypeName(type(value)));
        // Tables are compared by address: the task must hand out the very table that is registered
        // for its command, not an equal copy.
        if (task->renameTable())
        {
            EXPECT_EQ(task->renameTable(), Tags::RenameTable::forCommand(task->command()));
        }
        ++made;
    }
    // All 122 types except OT_Tickets, which gives 121.
    EXPECT_EQ(made, 121);
}

// Each row gives a field name as it is received and the name it is stored under. Most rows raise
// the first letter, but "desc" becomes "Description", a depot's "name" becomes "Depot", and the
// users row goes the other way, to a small first letter.
TEST(TaskFactory, PlainTasksOfTheListCommandsHaveRenameTables)
{
    static const struct
    {
        OperationType type;
        const char *received;
        const char *stored;
    } cases[] = {
        {T::OT_Branches, "branch", "Branch"},    {T::OT_Changes, "changeType", "Type"},
        {T::OT_Changes, "stream", "Stream"},     {T::OT_Clients, "client", "Client"},
        {T::OT_Workspaces, "client", "Client"},  {T::OT_Depots, "name", "Depot"},
        {T::OT_Describe, "desc", "Description"}, {T::OT_Groups, "maxOpenFiles", "MaxOpenFiles"},
        {T::OT_Labels, "label", "Label"},        {T::OT_Opened, "user", "User"},
        {T::OT_Streams, "desc", "Description"},  {T::OT_Users, "PasswordChange", "passwordChange"},
    };
    for (const auto &c : cases)
    {
        std::unique_ptr<Op::Task> task(Op::Task::create(c.type, QString()));
        // An assertion that ends the test, because the next statement dereferences the table.
        ASSERT_NE(task->renameTable(), nullptr) << c.received;
        EXPECT_EQ(task->renameTable()->storedName(QString::fromLatin1(c.received)),
                  QString::fromLatin1(c.stored));
    }
    std::unique_ptr<Op::Task> clients(Op::Task::create(T::OT_Clients, QString()));
    std::unique_ptr<Op::Task> workspaces(Op::Task::create(T::OT_Workspaces, QString()));
    // The two commands share one table object, so a change to the names for clients applies to
    // workspaces as well.
    EXPECT_EQ(clients->renameTable(), workspaces->renameTable());
    int withTable = 0;
    for (int value = 0; value < Op::operationTypeCount; ++value)
    {
        std::unique_ptr<Op::Task> task(Op::Task::create(type(value), QString()));
        // The task is tested first because OT_Tickets yields null. The condition adds one for a
        // task with a table and zero otherwise.
        withTable += task && task->renameTable();
    }
    // The twelve rows above cover eleven types, OT_Changes appearing twice, so this total shows
    // that no other type has a table.
    EXPECT_EQ(withTable, 11);
    std::unique_ptr<Op::Task> reconcile(Op::Task::create(T::OT_Reconcile, QString()));
    EXPECT_EQ(reconcile->renameTable(), nullptr);
}

// The group of the source wins over the current group of the scope. Two different groups are
// needed to tell the cases apart: with a single one, both operations would end up in it whichever
// rule applied.
TEST(CreateOperation, TakesTheSourceGroupWhenItHasOne)
{
    auto sourceGroup =
        std::make_shared<Op::CommandGroup>(Op::CommandGroupID::SaveForm, QUuid::createUuid());
    auto currentGroup =
        std::make_shared<Op::CommandGroup>(Op::CommandGroupID::Revert, QUuid::createUuid());
    sourceGroup->setOpen(true);
    currentGroup->setOpen(true);
    // This object holds a reference to its group for the whole test, which is the one still
    // counted at the end.
    const Op::CommandGroupAware withGroup{Op::CommandGroupRef(sourceGroup)};
    const Op::CommandGroupAware withoutGroup;

    // Stays in force to the end of the test, so the first operation is created while another group
    // is current and must still join the source's.
    Op::CommandGroupScope scope{Op::CommandGroupRef(currentGroup)};
    std::unique_ptr<Op::Operation> joined(Op::createOperation(withGroup, T::OT_Fstat));
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->commandGroup().data(), sourceGroup.get());

    // A source without a group leaves the operation in the group that is current when it is
    // created.
    std::unique_ptr<Op::Operation> kept(Op::createOperation(withoutGroup, T::OT_Fstat));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->commandGroup().data(), currentGroup.get());

    // Nothing made, nothing registered.
    const int before = sourceGroup->references().size();
    // When the factory gives null, createOperation must return null without touching the group. A
    // reference left behind would keep the group from ever appearing finished to code that counts
    // them.
    EXPECT_EQ(Op::createOperation(withGroup, T::OT_Tickets), nullptr);
    EXPECT_EQ(Op::createOperation(withGroup, T::OT_Invalid), nullptr);
    EXPECT_EQ(sourceGroup->references().size(), before);

    // The operation has to be destroyed before the count is read, since it holds a reference to
    // the group as long as it lives.
    joined.reset();
    kept.reset();
    EXPECT_EQ(sourceGroup->references().size(), 1) << "only the source's own reference is left";
}

} // namespace optypes_test

// HandleTable and LastChance: ten named slots that keep the client
// functions' objects alive between server calls.

#include <gtest/gtest.h>

#include <string>

#include "client/handletable.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace handletable_test
{

namespace
{

// Counts live objects so the test sees exactly which ones were deleted.
struct Counted : LastChance
{
    explicit Counted(int *live) : live(live) { ++*live; }
    ~Counted() override { --*live; }
    int *live;
};

std::string Text(const Error &e)
{
    StrBuf b;
    e.Fmt(b);
    return b.Text();
}

StrRef Name(const std::string &s)
{
    return StrRef(s.c_str(), static_cast<unsigned>(s.size()));
}

} // namespace

TEST(HandleTable, TenDistinctHandlesFitAndTheEleventhDoesNot)
{
    int live = 0;
    {
        HandleTable table;
        std::string names[11];
        for (int i = 0; i < 11; ++i)
            names[i] = "handle" + std::to_string(i);
        for (int i = 0; i < 10; ++i)
        {
            Error e;
            table.Install(Name(names[i]), new Counted(&live), &e);
            EXPECT_FALSE(e.Test()) << i;
        }
        EXPECT_EQ(table.Used(), 10);

        Error e;
        auto *eleventh = new Counted(&live);
        table.Install(Name(names[10]), eleventh, &e);
        EXPECT_TRUE(e.IsFatal());
        EXPECT_TRUE(e.CheckId(MsgOs::TooManyHandles));
        EXPECT_EQ(Text(e), "handle10: too many handles!");
        EXPECT_FALSE(eleventh->IsInstalled());
        delete eleventh; // refused, so still ours

        // One of the ten names takes a new object: the old one goes.
        Error again;
        auto *replacement = new Counted(&live);
        table.Install(Name(names[3]), replacement, &again);
        EXPECT_FALSE(again.Test());
        EXPECT_EQ(table.Get(Name(names[3]), nullptr), replacement);
        EXPECT_EQ(live, 10);
    }
    EXPECT_EQ(live, 0); // the table deleted what was left
}

TEST(HandleTable, DeletedObjectIsReportedThenAnyErrorsOnce)
{
    HandleTable table;
    auto *object = new LastChance;
    table.Install(StrRef("file"), object, nullptr);
    EXPECT_EQ(table.Get(StrRef("file"), nullptr), object);
    delete object; // the handler that finished with it

    Error e;
    EXPECT_EQ(table.Get(StrRef("file"), &e), nullptr);
    EXPECT_TRUE(e.CheckId(MsgOs::DeletedHandled));
    EXPECT_EQ(Text(e), "file: deleted handled!");

    EXPECT_NE(table.AnyErrors(StrRef("file")), 0);
    EXPECT_EQ(table.AnyErrors(StrRef("file")), 0);
}

TEST(HandleTable, ObjectErrorSurvivesItsDeletion)
{
    HandleTable table;
    auto *object = new LastChance;
    table.Install(StrRef("progress"), object, nullptr);
    object->SetError();
    delete object;
    EXPECT_EQ(table.AnyErrors(StrRef("progress")), 1);
    EXPECT_EQ(table.AnyErrors(StrRef("progress")), 0);
    // An entry found by name keeps its flag across a reinstall.
    auto *next = new LastChance;
    table.Install(StrRef("progress"), next, nullptr);
    next->SetError();
    delete next;
    table.Install(StrRef("progress"), new LastChance, nullptr);
    EXPECT_EQ(table.AnyErrors(StrRef("progress")), 1);
}

TEST(HandleTable, UnknownNamesAndExactComparison)
{
    HandleTable table;
    table.Install(StrRef("Open"), new LastChance, nullptr);

    struct Case
    {
        const char *name;
    } cases[] = {{"open"}, {"Open "}, {"Ope"}, {""}};
    for (const Case &c : cases)
    {
        Error e;
        EXPECT_EQ(table.Get(StrRef(c.name), &e), nullptr) << c.name;
        EXPECT_TRUE(e.CheckId(MsgOs::NoSuchHandle)) << c.name;
        EXPECT_EQ(table.AnyErrors(StrRef(c.name)), 0) << c.name;
    }
    Error e;
    EXPECT_EQ(table.Get(StrRef("nothing"), &e), nullptr);
    EXPECT_EQ(Text(e), "nothing: no such handle!");
    EXPECT_NE(table.Get(StrRef("Open"), nullptr), nullptr);
}

TEST(HandleTable, FreeEntryIsReusedBeforeAnUnusedOne)
{
    HandleTable table;
    auto *first = new LastChance;
    table.Install(StrRef("a"), first, nullptr);
    table.Install(StrRef("b"), new LastChance, nullptr);
    delete first; // entry "a" is now free: no object, flag 0
    EXPECT_EQ(table.Used(), 2);

    auto *third = new LastChance;
    table.Install(StrRef("c"), third, nullptr);
    EXPECT_EQ(table.Used(), 2);
    EXPECT_EQ(table.Get(StrRef("c"), nullptr), third);

    // An entry with a raised flag is not free.
    delete third;
    Error e;
    table.Get(StrRef("c"), &e); // raises the flag
    table.Install(StrRef("d"), new LastChance, nullptr);
    EXPECT_EQ(table.Used(), 3);
}

TEST(HandleTable, ReplacedObjectNoLongerReachesTheEntry)
{
    // The old object is gone once replaced; deleting the new one later
    // must be what empties the entry, not the old one's destructor.
    int live = 0;
    HandleTable table;
    table.Install(StrRef("h"), new Counted(&live), nullptr);
    auto *second = new Counted(&live);
    table.Install(StrRef("h"), second, nullptr);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(table.Get(StrRef("h"), nullptr), second);
    // Reinstalling the same object keeps it.
    table.Install(StrRef("h"), second, nullptr);
    EXPECT_EQ(live, 1);
    EXPECT_EQ(table.Get(StrRef("h"), nullptr), second);
}

TEST(HandleTable, ReinstalledNameKeepsItsEntryEvenBehindAFreeOne)
{
    // A free entry ahead of the name's own must not give the name a second
    // entry: the old object would stay behind it, unreachable, and its
    // failure would land where AnyErrors no longer looks.
    int live = 0;
    HandleTable table;
    auto *gone = new Counted(&live);
    table.Install(StrRef("a"), gone, nullptr);
    auto *old = new Counted(&live);
    table.Install(StrRef("h"), old, nullptr);
    old->SetError();
    delete gone; // entry "a" is free now, ahead of "h"

    auto *replacement = new Counted(&live);
    table.Install(StrRef("h"), replacement, nullptr);
    EXPECT_EQ(table.Used(), 2);
    EXPECT_EQ(live, 1); // the old object went with its place
    EXPECT_EQ(table.Get(StrRef("h"), nullptr), replacement);
    EXPECT_EQ(table.AnyErrors(StrRef("h")), 1);
    EXPECT_EQ(table.AnyErrors(StrRef("a")), 0);
    delete replacement;
    Error e;
    EXPECT_EQ(table.Get(StrRef("h"), &e), nullptr);
    EXPECT_TRUE(e.CheckId(MsgOs::DeletedHandled)) << Text(e);
}

} // namespace handletable_test

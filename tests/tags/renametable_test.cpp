// The rename tables of the list commands (tags/renametable.h): a table of
// rows as a list command sends them and the record a task stores from each.

#include <gtest/gtest.h>

#include <QHash>
#include <QMap>

#include "tags/renametable.h"
#include "tags/tags.h"

namespace renametable_test
{

namespace
{

using Record = QHash<QString, QString>;
using Variables = QList<std::pair<QString, QString>>;

// Feeds rows of received name and value pairs through the table that Tags::RenameTable::forCommand
// picks for a command, and compares the record that Tags::applyRenameTable fills with the expected
// one. One test does this case by case, a second walks the raw pairs of the tables and checks them
// against storedName, and a third reads a record after its row is gone. The helper here turns a
// record into text for failure messages; it goes through a sorted map because QHash iterates in no
// fixed order.
std::string show(const Record &record)
{
    QMap<QString, QString> sorted;
    for (auto it = record.cbegin(); it != record.cend(); ++it)
        sorted.insert(it.key(), it.value());
    std::string text;
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
        text += it.key().toStdString() + "=" + it.value().toStdString() + " ";
    return text;
}

TEST(RenameTable, RowsOfListCommands)
{
    struct Case
    {
        const char *name;
        QString command;
        // A list rather than a hash, because order counts when two received names map to one
        // stored name: type=public then changeType=restricted leaves Type=restricted, and the
        // opposite order leaves Type=public.
        Variables received;
        Record stored;
    };
    const Case cases[] = {
        {"changes renames its fields",
         "changes",
         {{"change", "42"},
          {"time", "1700000000"},
          {"user", "ann"},
          {"client", "ws"},
          {"status", "submitted"},
          {"desc", "fix\n"},
          {"stream", "//s/main"},
          {"path", "//d/..."}},
         {{"Change", "42"},
          {"Date", "1700000000"},
          {"User", "ann"},
          {"Client", "ws"},
          {"Status", "submitted"},
          {"Description", "fix\n"},
          {"Stream", "//s/main"},
          {"path", "//d/..."}}},
        {"changes: changeType after type wins",
         "changes",
         {{"type", "public"}, {"changeType", "restricted"}},
         {{"Type", "restricted"}}},
        {"changes: type after changeType wins",
         "changes",
         {{"changeType", "restricted"}, {"type", "public"}},
         {{"Type", "public"}}},
        {"func is never stored",
         "changes",
         {{"func", "client-FstatInfo"}, {"change", "7"}},
         {{"Change", "7"}}},
        {"func is never stored without a table either",
         "fstat",
         {{"func", "client-FstatInfo"}, {"depotFile", "//d/a"}},
         {{"depotFile", "//d/a"}}},
        {"clients and workspaces share one table",
         "workspaces",
         {{"client", "ws"}, {"Owner", "ann"}},
         {{"Client", "ws"}, {"Owner", "ann"}}},
        {"clients", "clients", {{"client", "ws"}}, {{"Client", "ws"}}},
        {"depots",
         "depots",
         {{"name", "depot"}, {"time", "1"}, {"type", "local"}, {"map", "depot/..."}, {"desc", "d"}},
         {{"Depot", "depot"},
          {"Date", "1"},
          {"Type", "local"},
          {"Map", "depot/..."},
          {"Description", "d"}}},
        {"describe has no stream pair",
         "describe",
         {{"change", "5"}, {"stream", "//s/x"}, {"changeType", "public"}},
         {{"Change", "5"}, {"stream", "//s/x"}, {"Type", "public"}}},
        {"groups",
         "groups",
         {{"group", "g"},
          {"maxResults", "1"},
          {"maxScanRows", "2"},
          {"maxLockTime", "3"},
          {"maxOpenFiles", "4"},
          {"timeout", "5"},
          {"desc", "x"}},
         {{"Group", "g"},
          {"MaxResults", "1"},
          {"MaxScanRows", "2"},
          {"MaxLockTime", "3"},
          {"MaxOpenFiles", "4"},
          {"Timeout", "5"},
          {"Description", "x"}}},
        {"labels", "labels", {{"label", "l"}}, {{"Label", "l"}}},
        {"branches", "branches", {{"branch", "b"}}, {{"Branch", "b"}}},
        {"opened keeps the other fields",
         "opened",
         {{"change", "default"}, {"client", "ws"}, {"user", "u"}, {"depotFile", "//d/a"}},
         {{"Change", "default"}, {"Client", "ws"}, {"User", "u"}, {"depotFile", "//d/a"}}},
        {"streams",
         "streams",
         {{"desc", "s"}, {"Stream", "//s/m"}},
         {{"Description", "s"}, {"Stream", "//s/m"}}},
        {"users lowers PasswordChange",
         "users",
         {{"PasswordChange", "1"}, {"User", "u"}},
         {{"passwordChange", "1"}, {"User", "u"}}},
        {"names match exactly and case-sensitively",
         "changes",
         {{"Change", "1"}, {"CHANGE", "2"}, {"change ", "3"}, {"desc2", "4"}},
         {{"Change", "1"}, {"CHANGE", "2"}, {"change ", "3"}, {"desc2", "4"}}},
        {"a command without a table keeps every name",
         "print",
         {{"change", "1"}, {"desc", "d"}},
         {{"change", "1"}, {"desc", "d"}}},
    };
    for (const Case &c : cases)
    {
        // Created anew for each case, so that no field of an earlier case can reach this
        // comparison.
        Record record;
        // The looked-up table is passed on unchecked, so applyRenameTable must cope with a command
        // that has none: for print the names come out as received, and for fstat func is still
        // dropped.
        Tags::applyRenameTable(Tags::RenameTable::forCommand(c.command), record, c.received);
        // Equality covers the whole hash, so a field too many fails just as a missing or misnamed
        // one does.
        EXPECT_EQ(record, c.stored) << c.name << ": got " << show(record);
    }
}

TEST(RenameTable, EveryTableEndsWithAnEmptyPairAndRenamesItsNames)
{
    // The commands are listed by hand, so a new table is checked here only once its command is
    // added.
    const char *const commands[] = {"branches", "changes",  "clients", "workspaces",
                                    "depots",   "describe", "groups",  "labels",
                                    "opened",   "streams",  "users"};
    for (const char *command : commands)
    {
        const Tags::RenameTable *table =
            Tags::RenameTable::forCommand(QString::fromLatin1(command));
        // Has to end the test on failure, because the loop below dereferences the table.
        ASSERT_NE(table, nullptr) << command;
        int pairs = 0;
        // The end is recognised only by the pair with an empty received name; without that pair
        // the walk would run past the array.
        for (const Tags::RenamePair *pair = table->pairs(); !pair->received.isEmpty(); ++pair)
        {
            ++pairs;
            EXPECT_FALSE(pair->stored.isEmpty()) << command;
            // Looking up each listed name also catches conflicting duplicates: if one received
            // name stood in two pairs with different stored names, the lookup could agree with
            // only one of them.
            EXPECT_EQ(table->storedName(pair->received.toString()), pair->stored) << command;
        }
        // A table holding nothing but its end pair would skip the loop and otherwise pass.
        EXPECT_GT(pairs, 0) << command;
    }
    EXPECT_EQ(Tags::RenameTable::forCommand(u"client"), nullptr);
    EXPECT_EQ(Tags::RenameTable::forCommand(u"Changes"), nullptr);
    // Compares pointers, so the two commands must yield the very same table object, not two tables
    // with equal contents.
    EXPECT_EQ(Tags::RenameTable::forCommand(u"clients"),
              Tags::RenameTable::forCommand(u"workspaces"));
}

TEST(RenameTable, StoredNamesOutliveTheRowAndCompareWithConstants)
{
    Record record;
    {
        // The inner scope destroys the row before the record is read, so the record's strings must
        // not depend on the row.
        Variables row = {{Tags::TagChange, "9"}, {Tags::TagDesc, "d"}};
        Tags::applyRenameTable(Tags::RenameTable::forCommand(Tags::CmdChanges), record, row);
    }
    // QHash copies share their data until one of them changes.
    Record copy = record;
    copy.insert("extra", "x"); // detaches: keys are copied
    EXPECT_EQ(copy.value("Change"), "9");
    EXPECT_EQ(copy.value("Description"), "d");
    // A null and an empty QString compare equal, so this accepts either.
    EXPECT_EQ(record.value("Missing"), QString()); // a missing field reads as empty
}

} // namespace

} // namespace renametable_test

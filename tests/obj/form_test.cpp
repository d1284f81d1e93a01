// The form base: keys and spec keys on case-sensitive and -insensitive
// servers; the own fetch, one command line per type and name, the names
// that finish at once and the refused ones; the stamp after a fetch and
// the announcement; list records with the set of deleted forms, equal
// stamps, cut descriptions and the owner taken during a fetch; the full
// load a list-loaded form posts when a missing field is read.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "obj/form.h"
#include "obj/objectclock.h"
#include "op/operation.h"
#include "teststash_fixture.h"

namespace form_test
{

using Obj::Form;
using Obj::Ptr;
using ObjTest::TestStash;

namespace
{

// These are object types, as Form's constructor takes them, and not form types. The two numberings
// differ: submittedType 1 and pendingType 7 both map to form type 0, and userType 14 maps to form
// type 4. The stash's descriptions and form lists are keyed by these numbers too.
constexpr int branchType = 0;
constexpr int submittedType = 1;
constexpr int clientType = 2;
constexpr int jobType = 5;
constexpr int pendingType = 7;
constexpr int protectionsType = 8;
constexpr int streamType = 11;
constexpr int typeMapType = 13;
constexpr int userType = 14;

Op::TagDict record(std::initializer_list<std::pair<const char *, QString>> entries)
{
    Op::TagDict dict;
    for (const auto &entry : entries)
        dict.insert(QString::fromUtf8(entry.first), entry.second);
    return dict;
}

// Numbers the lines from Fields0 without gaps, because the reader starts at index 0 and stops at
// the first missing or empty line. A gap here would silently drop the later fields.
Op::FormDesc descFrom(std::initializer_list<const char *> fieldLines)
{
    Op::TagDict spec;
    int i = 0;
    for (const char *line : fieldLines)
        spec.insert(QStringLiteral("Fields%1").arg(i++), QString::fromUtf8(line));
    Op::FormDesc desc;
    desc.setFromTaggedSpec(spec);
    return desc;
}

// Global because a Qt message handler is a plain function pointer and cannot carry a test object.
// A test that reads it has to clear it first.
QStringList warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtWarningMsg) warnings.append(text);
}

// Gives each test a stash with ready descriptions and a way to play a fetch by hand, so that a
// test can look at a form before, during and after its update.
class FormTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The set of deleted forms is static and outlives forms and stashes, so a "ws1" deleted in
        // one test would otherwise finish updates at once in the next one.
        Form::clearDeletedFormsForTesting();
        // Must be on before the first update: playFetch() picks the operation out of the kept
        // list, which it requires to be filled.
        stash.setKeepsOperations(true);
        // Options stands in this description but in no record of these tests, so a test that finds
        // the name knows it came from here.
        const Op::FormDesc client = descFrom(
            {"301 Client word 32 key", "302 Update date 20 always", "303 Root line 64 required",
             "304 Owner word 32 optional", "305 Options line 64 optional"});
        stash.descriptions.insert(clientType, client);
        stash.descriptions.insert(streamType, client);
        const Op::FormDesc change = descFrom(
            {"201 Change word 32 key", "202 Date date 20 always", "203 Description text 0 optional",
             "204 Type select 10 optional", "205 User word 32 always"});
        // Submitted and pending changes share one description, as they share form type 0, but each
        // object type needs its own entry.
        stash.descriptions.insert(submittedType, change);
        stash.descriptions.insert(pendingType, change);
        stash.descriptions.insert(userType,
                                  descFrom({"651 User word 32 key", "654 Access date 20 always"}));
    }
    void TearDown() override { Form::clearDeletedFormsForTesting(); }

    // Each call makes a separate object, even for a name already used, so state seen by two such
    // forms has to come from outside them. The name is set before any update because the command
    // line is built from it.
    Ptr<Form> makeForm(int type, const QString &name)
    {
        Ptr<Form> form(new Form(type, &stash));
        form->setName(name);
        return form;
    }

    // Plays the last kept operation's signals as the task would.
    void playFetch(const QList<Op::TagDict> &records)
    {
        // A failed ASSERT in a helper leaves the helper alone, not the test that called it, so the
        // test goes on with its own checks. The last operation is taken, so play a fetch before
        // another form starts one.
        ASSERT_FALSE(stash.operations.isEmpty());
        Op::Operation *op = stash.operations.last();
        // The order matters: start opens the fetch, each record then arrives by itself, and done
        // lets the form judge what it received and announce the result.
        emit op->start(*op);
        for (const Op::TagDict &r : records)
            emit op->taggedData(*op, r);
        emit op->done(*op);
    }

    // The forms keep a plain pointer to this stash. Those a test holds as locals are gone before
    // the fixture destroys it.
    TestStash stash{QStringLiteral("jdoe"), QStringLiteral("ssl:host:1666")};
};

// One form is asked under both rules, so its keys have to follow the server's current setting
// instead of staying as they were when the name was set. The name keeps its spelling: "WS1" has
// the key "ws1" while case is ignored.
TEST_F(FormTest, KeysFollowTheServersCaseRule)
{
    Ptr<Form> form = makeForm(clientType, QStringLiteral("WS1"));
    stash.setCaseSensitive(false);
    EXPECT_EQ(form->key(), "ws1");
    EXPECT_EQ(form->specKey(), "Client::ws1");
    stash.setCaseSensitive(true);
    EXPECT_EQ(form->key(), "WS1");
    EXPECT_EQ(form->specKey(), "Client::WS1");
    EXPECT_EQ(form->name(), "WS1");

    struct Row
    {
        int objectType;
        int formType;
        const char *specKeyName;
    };
    // Types 1 and 7 share form type 0 but not the spec key name, which keeps a pending change
    // apart from a submitted one of the same number. 15 and -1 lie just outside the range and give
    // -1 and "Unknown" instead of reading past a table.
    const Row rows[] = {{0, 1, "Branch"},         {1, 0, "Change"},    {3, 9, "Depot"},
                        {7, 0, "Pending Change"}, {9, 12, "RemoteID"}, {13, 11, "TypeMap"},
                        {14, 4, "User"},          {15, -1, "Unknown"}, {-1, -1, "Unknown"}};
    for (const Row &row : rows)
    {
        EXPECT_EQ(Obj::formTypeOf(row.objectType), row.formType) << row.objectType;
        EXPECT_EQ(Obj::specKeyTypeName(row.objectType), row.specKeyName) << row.objectType;
    }
}

TEST_F(FormTest, OwnFetchCommands)
{
    struct Case
    {
        int type;
        const char *name;
        const char *command; // null: finishes at once, successfully
    };
    // A stream adds -v, and protections and type map leave the name out. The special names depend
    // on the type: "new" is fetched for a branch but finishes at once for a job, while "none"
    // finishes at once for both.
    const Case cases[] = {
        {clientType, "ws1", "zv client -o ws1"},
        {streamType, "//streams/main", "zv stream -o -v //streams/main"},
        {submittedType, "1234", "zv change -o 1234"},
        {protectionsType, "protections", "zv protect -o"},
        {typeMapType, "typemap", "zv typemap -o"},
        {branchType, "new", "zv branch -o new"},
        {branchType, "none", nullptr},
        {jobType, "new", nullptr},
        {jobType, "", nullptr},
        {jobType, "none", nullptr},
        {jobType, "job000001", "zv job -o job000001"},
    };
    for (const Case &c : cases)
    {
        // The stash is shared by all rows and each row compares the whole command list, so
        // leftovers of the row before would fail it.
        stash.commands.clear();
        Ptr<Form> form = makeForm(c.type, QString::fromUtf8(c.name));
        // The spy has to exist before update(), because names that finish at once are announced
        // from within that call.
        QSignalSpy announced(&stash, &Obj::Stash::formUpdated);
        EXPECT_TRUE(form->update(&stash, -1, true)) << c.name;
        if (c.command)
        {
            EXPECT_EQ(stash.commands, QStringList{c.command}) << c.name;
            EXPECT_TRUE(stash.operations.last()->isTagged()) << c.name;
            // Nobody plays the operation here, so the form stays where the request left it.
            EXPECT_EQ(form->state(), Obj::Object::UpdateRequested) << c.name;
        }
        else
        {
            EXPECT_TRUE(stash.commands.isEmpty()) << c.name;
            EXPECT_EQ(form->state(), Obj::Object::Valid) << c.name;
            // An ASSERT, because the next line reads the first announcement and would run past an
            // empty list.
            ASSERT_EQ(announced.size(), 1) << c.name;
            EXPECT_TRUE(announced[0][1].toBool()) << c.name;
        }
    }
}

// A name with a leading dash would be read as an option on the command line. The form refuses it
// with a warning, runs nothing and stays Dirty instead of passing as loaded.
TEST_F(FormTest, NamesThatLookLikeOptionsAreRefused)
{
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    for (const char *name : {"-a", "--all", "-o"})
    {
        stash.commands.clear();
        Ptr<Form> form = makeForm(clientType, QString::fromUtf8(name));
        form->update(&stash, -1, true);
        EXPECT_TRUE(stash.commands.isEmpty()) << name;
        EXPECT_EQ(form->state(), Obj::Object::Dirty) << name;
    }
    // The tables without a name never pass it.
    Ptr<Form> protections = makeForm(protectionsType, QStringLiteral("-x"));
    protections->update(&stash, -1, true);
    // The handler is process-wide. It is put back before the checks below, since a failing ASSERT
    // returns at once and would leave it installed for later tests.
    qInstallMessageHandler(previous);
    EXPECT_EQ(stash.commands, QStringList{"zv protect -o"});
    // One warning for each refused name and none for the protections, so index 1 belongs to
    // "--all".
    ASSERT_EQ(warnings.size(), 3);
    EXPECT_TRUE(warnings[1].contains("--all")) << warnings[1].toStdString();
}

TEST_F(FormTest, StampAfterTheFetchDecidesExistence)
{
    struct Case
    {
        const char *name;
        int type;
        const char *formName;
        Op::TagDict reply;
        bool exists;
        bool ok;
    };
    // Existence and success are separate results. A client without Update was fetched well and is
    // Valid, yet does not exist. The stamp is Update for a client and Date for a change, while the
    // default change and the protections exist without one.
    const Case cases[] = {
        {"client with Update", clientType, "ws1",
         record({{"Client", "ws1"}, {"Update", "1700000000"}}), true, true},
        {"client without Update", clientType, "ws1", record({{"Client", "ws1"}}), false, true},
        {"default change", pendingType, "default", record({{"Change", "new"}}), true, true},
        {"change without Date", submittedType, "77", record({{"Change", "77"}}), false, true},
        {"protections need no stamp", protectionsType, "p", record({{"Protections0", "x"}}), true,
         true},
        {"an empty record fails", clientType, "ws1", Op::TagDict(), false, false},
    };
    for (const Case &c : cases)
    {
        Ptr<Form> form = makeForm(c.type, QString::fromUtf8(c.formName));
        QSignalSpy announced(&stash, &Obj::Stash::formUpdated);
        form->update(&stash, -1, true);
        // The last row still plays one record, but one without keys. That counts as a failed
        // fetch: announced with false, and the form is Dirty again.
        playFetch({c.reply});
        EXPECT_EQ(form->exists(), c.exists) << c.name;
        ASSERT_EQ(announced.size(), 1) << c.name;
        EXPECT_EQ(announced[0][0].value<Obj::Form *>(), form.get()) << c.name;
        EXPECT_EQ(announced[0][1].toBool(), c.ok) << c.name;
        EXPECT_EQ(form->updateFailed(), !c.ok) << c.name;
        EXPECT_EQ(form->state(), c.ok ? Obj::Object::Valid : Obj::Object::Dirty) << c.name;
    }
}

TEST_F(FormTest, MissingUserRefreshesTheUserListAndLaterUpdatesRunNothing)
{
    // The type 114 keeps the recorder away from the object types used here. The pointer stays
    // usable after the next line because the stash's list entry holds the object.
    auto *users = new ObjTest::RecordingObject(userType + 100, &stash, QStringLiteral("users"));
    stash.formLists.insert(userType, Ptr<Obj::Object>(users));
    Ptr<Form> form = makeForm(userType, QStringLiteral("jdoe"));
    form->update(&stash, -1, true);
    playFetch({record({{"User", "jdoe"}})});
    EXPECT_FALSE(form->exists());
    EXPECT_EQ(users->refreshCount(), 1);
    // One command is the form's own fetch, the other comes from refreshing the user list, which
    // may still show a user that is gone.
    EXPECT_EQ(stash.commands.size(), 2);

    // A form that does not exist starts no command, and its update ends.
    form->setDirty(&stash);
    EXPECT_EQ(stash.commands.size(), 2);
    EXPECT_EQ(form->state(), Obj::Object::Valid);
}

TEST_F(FormTest, DeletedListRecordsFinishUpdatesAtOnce)
{
    Ptr<Form> form = makeForm(clientType, QStringLiteral("ws1"));
    form->applyListData(record({{"Client", "ws1"}, {"deleted", "1"}}));
    EXPECT_TRUE(form->isKnownDeleted());
    // Known to every form of that spec key.
    EXPECT_TRUE(makeForm(clientType, QStringLiteral("ws1"))->isKnownDeleted());
    form->setDirty(&stash);
    EXPECT_TRUE(stash.commands.isEmpty());
    EXPECT_EQ(form->state(), Obj::Object::Valid);

    // An ordinary record for the same spec key takes the form out of the deleted set again, so the
    // next setDirty() runs a real fetch.
    form->applyListData(record({{"Client", "ws1"}, {"Update", "1700000000"}}));
    EXPECT_FALSE(form->isKnownDeleted());
    form->setDirty(&stash);
    EXPECT_EQ(stash.commands, QStringList{"zv client -o ws1"});
}

TEST_F(FormTest, ListRecordsWithTheSameStampLeaveTheFormAlone)
{
    // With an offset of 3600 the fetched 1700000000 is stored as 1700003600. A list record carries
    // the raw stamp, so it has to be shifted in the same way before the two are compared, or equal
    // stamps would look different.
    stash.setServerTimeZone(3600, true);
    Ptr<Form> form = makeForm(clientType, QStringLiteral("ws1"));
    form->update(&stash, -1, true);
    playFetch({record({{"Client", "ws1"}, {"Update", "1700000000"}, {"Root", "/a"}})});
    ASSERT_EQ(form->field("Update").toString(), "1700003600");
    ASSERT_TRUE(form->isUpToDate());

    form->applyListData(record({{"Client", "ws1"}, {"Update", "1700000000"}, {"Root", "/b"}}));
    EXPECT_EQ(form->field("Root").toString(), "/a");
    // 500 seconds later is another stamp, so this record's Root is taken over.
    form->applyListData(record({{"Client", "ws1"}, {"Update", "1700000500"}, {"Root", "/b"}}));
    EXPECT_EQ(form->field("Root").toString(), "/b");
    EXPECT_FALSE(form->isDirty()); // fully loaded before
}

TEST_F(FormTest, CutDescriptionsAskForTheFullChange)
{
    Ptr<Form> form = makeForm(pendingType, QStringLiteral("12"));
    form->update(&stash, -1, true);
    playFetch({record({{"Change", "12"}, {"Date", "1700000000"}, {"Description", "short"}})});
    ASSERT_EQ(stash.commands.size(), 1);

    // The changes task renames "desc" to "Description"; the cut text is
    // exactly 250 characters long.
    const QString cut(250, QLatin1Char('d'));
    form->applyListData(record({{"Change", "12"}, {"Date", "1700000100"}, {"Description", cut}}));
    EXPECT_EQ(stash.commands, (QStringList{"zv change -o 12", "zv change -o 12"}));
    EXPECT_EQ(form->field("Description").toString(), "short");

    // One character less cannot have been cut, so the text is stored directly. The third command
    // below is just this form's first fetch.
    const QString whole(249, QLatin1Char('d'));
    Ptr<Form> other = makeForm(pendingType, QStringLiteral("13"));
    other->update(&stash, -1, true);
    playFetch({record({{"Change", "13"}, {"Date", "1700000000"}, {"Description", "short"}})});
    other->applyListData(
        record({{"Change", "13"}, {"Date", "1700000100"}, {"Description", whole}}));
    EXPECT_EQ(other->field("Description").toString(), whole);
    EXPECT_EQ(stash.commands.size(), 3);
}

TEST_F(FormTest, SubmittedChangesTakeTheListedType)
{
    Ptr<Form> form = makeForm(submittedType, QStringLiteral("9"));
    form->update(&stash, -1, true);
    playFetch({record({{"Change", "9"}, {"Date", "1700000000"}, {"Type", "public"}})});
    // The Date equals the fetched one, which would normally leave the form alone. The listed Type
    // is taken all the same.
    form->applyListData(record({{"Change", "9"}, {"Date", "1700000000"}, {"Type", "restricted"}}));
    EXPECT_EQ(form->field("Type").toString(), "restricted");
}

TEST_F(FormTest, DuringAFetchOnlyTheOwnerIsTaken)
{
    struct Case
    {
        int type;
        const char *key;
        Op::TagDict record;
    };
    // Both spellings, "Owner" and "owner", end up under the form's own key. Root and Date must be
    // dropped, which the check for exactly one stored value shows.
    const Case cases[] = {
        {clientType, "Owner", record({{"Owner", "ann"}, {"Root", "/x"}})},
        {clientType, "Owner", record({{"owner", "ann"}, {"Root", "/x"}})},
        {submittedType, "User", record({{"user", "ann"}, {"Date", "5"}})},
    };
    for (const Case &c : cases)
    {
        Ptr<Form> form = makeForm(c.type, QStringLiteral("f"));
        // The operation is never played, so the form is still updating when the list record
        // arrives.
        form->update(&stash, -1, true);
        ASSERT_TRUE(form->isUpdating());
        form->applyListData(c.record);
        EXPECT_EQ(form->formValues().storedValue(c.key).toString(), "ann") << c.key;
        EXPECT_EQ(form->formValues().allValues().size(), 1) << c.key;
        EXPECT_EQ(form->ownerOrUser(), "ann");
    }
}

TEST_F(FormTest, ListLoadedFormsLoadInFullWhenAFieldIsMissing)
{
    Ptr<Form> form = makeForm(clientType, QStringLiteral("ws1"));
    form->applyListData(record({{"Client", "ws1"}, {"Update", "1700000000"}, {"Owner", "ann"}}));
    // List data makes the form up to date but leaves it dirty, since a list record holds just part
    // of the fields.
    EXPECT_TRUE(form->isDirty());
    EXPECT_TRUE(form->isUpToDate());
    EXPECT_EQ(form->owner(), "ann");
    // FullName is an exception among the missing fields: reading it posts no load, as the empty
    // command list after processEvents() confirms.
    EXPECT_FALSE(form->field("FullName").isValid());
    EXPECT_TRUE(form->isDirty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(stash.commands.isEmpty());

    // The first miss posts the full load and the second must not post another, so a single command
    // follows. It runs from the event loop, not inside field(), which is why processEvents() comes
    // before the check.
    EXPECT_FALSE(form->field("Nonexistent").isValid());
    EXPECT_FALSE(form->field("Elsewhere").isValid());
    EXPECT_FALSE(form->isDirty());
    QCoreApplication::processEvents();
    EXPECT_EQ(stash.commands, QStringList{"zv client -o ws1"});
    playFetch({record({{"Client", "ws1"}, {"Update", "1700000000"}, {"Root", "/srv/ws1"}})});
    EXPECT_EQ(form->field("Root").toString(), "/srv/ws1");
    EXPECT_TRUE(form->isFullyLoaded());

    // Queries read the fields, dates as date-times.
    EXPECT_EQ(form->readProperty("Update").toDateTime().toSecsSinceEpoch(), 1700000000);
    EXPECT_EQ(form->readProperty("Root").toString(), "/srv/ws1");
    EXPECT_TRUE(form->propertyNames().contains("Options"));
}

} // namespace

} // namespace form_test

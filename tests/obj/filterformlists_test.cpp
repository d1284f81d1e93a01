// The filtered workspace, stream, label and pending change lists: they
// refetch when a form of their own type is unloaded or reloaded, the
// stream list reports a rejected filter, and the pending change list
// refetches after commands that leave files opened (told by its sniffer),
// after a change of its workspace's root or view, and keeps the default
// change out when the filter asks for shelved changes.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>

#include "formlistharness_fixture.h"
#include "obj/clientfilterformlist.h"
#include "obj/form.h"
#include "obj/formlistfilter.h"
#include "obj/labelfilterformlist.h"
#include "obj/pendingchangefilterformlist.h"
#include "obj/streamfilterformlist.h"
#include "op/context.h"
#include "op/task.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace filterformlists_test
{

using namespace ObjTest;
using Obj::Ptr;

namespace
{

// Counts the recorded lines that begin with "zv " and the word, over the stash's whole life. It
// matches prefixes, so "change" would count "changes" as well. Tests compare the count before and
// after a step instead of resetting it.
int commandsLike(const TestStash &stash, const QString &word)
{
    int n = 0;
    for (const QString &line : stash.commands)
        n += line.startsWith(QLatin1String("zv ") + word) ? 1 : 0;
    return n;
}

// The id varies from case to case while the arguments stay fixed: a depot file, a revision and an
// action, streamed in after Set so that they belong to this id.
Op::Message openedMessage(const ErrorId &id)
{
    Error e;
    e.Set(id) << "//depot/a.txt"
              << "#1"
              << "edit";
    return Op::Message(e, true);
}

Ptr<Obj::Form> formOf(TestStash &stash, int type, const char *name)
{
    Ptr<Obj::Form> form(new Obj::Form(type, &stash));
    form->setName(QString::fromUtf8(name));
    return form;
}

} // namespace

TEST(FilterFormListsTest, ListsRefetchWhenAFormOfTheirTypeComesOrGoes)
{
    auto stash = listStash(QStringLiteral("filtered:1"));
    struct Case
    {
        const char *name;
        std::function<Obj::FormList *(Obj::Stash *)> make;
        const char *command;
        int ownType;
        int otherType;
    };
    // Each list is also shown a form of a type that another list in the table follows: 11 for
    // workspaces, 2 for streams and labels. A list that ignored the type would then refetch too
    // often.
    const Case cases[] = {
        {"workspaces", [](Obj::Stash *s) { return new Obj::ClientFilterFormList(s); }, "clients", 2,
         11},
        {"streams", [](Obj::Stash *s) { return new Obj::StreamFilterFormList(s); }, "streams", 11,
         2},
        {"labels", [](Obj::Stash *s) { return new Obj::LabelFilterFormList(s); }, "labels", 6, 2},
    };
    for (const Case &c : cases)
    {
        Ptr<Obj::FormList> list(c.make(stash.get()));
        const QString word = QString::fromUtf8(c.command);
        ASSERT_TRUE(list->update(stash.get(), -1, true)) << c.name;
        ASSERT_EQ(commandsLike(*stash, word), 1) << c.name;
        // Ends the listing with no rows. The list has to be idle before the signals are sent,
        // because a list whose refresh is still running starts no second one and a refetch would
        // go uncounted.
        playListing(lastOperation(*stash), {});
        ASSERT_TRUE(list->isUpToDate()) << c.name;

        // Both forms are named "x", so the type is all that tells them apart. The two signals for
        // this one must leave the count at 1.
        const Ptr<Obj::Form> other = formOf(*stash, c.otherType, "x");
        emit stash->formReloaded(other.get());
        emit stash->formUnloaded(other.get());
        EXPECT_EQ(commandsLike(*stash, word), 1) << c.name;

        const Ptr<Obj::Form> own = formOf(*stash, c.ownType, "x");
        // Reloading and unloading are checked one at a time, with the listing finished in between:
        // the count goes from 1 to 2 and then to 3.
        emit stash->formReloaded(own.get());
        EXPECT_EQ(commandsLike(*stash, word), 2) << c.name;
        playListing(lastOperation(*stash), {});
        emit stash->formUnloaded(own.get());
        EXPECT_EQ(commandsLike(*stash, word), 3) << c.name;
        playListing(lastOperation(*stash), {});
    }
}

TEST(FilterFormListsTest, AStreamListingRejectedForItsPathReportsTheFilter)
{
    auto stash = listStash(QStringLiteral("filtered:2"));
    Ptr<Obj::StreamFilterFormList> list(new Obj::StreamFilterFormList(stash.get()));
    // Nothing is listening yet, so changing the filter just stores the path and sends no command.
    // The command appears when the spy connects below.
    list->filter()->setFilesCondition({QStringLiteral("streams/...")});
    EXPECT_TRUE(stash->commands.isEmpty());
    // The spy is the list's first receiver, and the first receiver starts
    // the refresh of an object never refreshed: an update asked for now
    // finds it running and starts nothing more.
    QSignalSpy failed(list.get(), &Obj::FormList::filterFailed);
    ASSERT_EQ(stash->commands.size(), 1);
    EXPECT_EQ(stash->commands.last(), "zv streams streams/... -m 1");
    EXPECT_FALSE(list->update(stash.get(), -1, true));
    EXPECT_EQ(stash->commands.size(), 1);
    // A server that finds no matching file gives an empty list, not a rejected filter: no failure
    // is reported and the list counts as up to date.
    playListing(lastOperation(*stash), {}, {catalogueMessage(MsgDm::NoNoSuchFile)});
    EXPECT_EQ(failed.size(), 0);
    EXPECT_TRUE(list->isUpToDate());

    // With the spy connected, marking the list dirty sends the command again at once. The same
    // command now gets a different error, so the error alone makes the difference in the outcome.
    list->setDirty(stash.get());
    ASSERT_EQ(stash->commands.size(), 2);
    EXPECT_EQ(stash->commands.last(), "zv streams streams/... -m 1");
    playListing(lastOperation(*stash), {}, {catalogueMessage(MsgDm::MustReferClientDepot)});
    EXPECT_EQ(failed.size(), 1);
}

TEST(FilterFormListsTest, PendingChangesRefetchAfterCommandsThatLeaveFilesOpened)
{
    auto stash = listStash(QStringLiteral("filtered:3"));
    auto context = std::make_unique<Op::Context>();
    stash->setContext(context.get());
    {
        // The list lives in an inner block so that it is released while its stash and context
        // still exist.
        Ptr<Obj::PendingChangeFilterFormList> list(
            new Obj::PendingChangeFilterFormList(stash.get()));
        ASSERT_NE(list->sniffer(), nullptr);
        ASSERT_TRUE(list->update(stash.get(), -1, true));
        EXPECT_EQ(stash->commands.last(), "zv changes -s pending -m 1");
        playListing(lastOperation(*stash), {listRow({{"Change", "12"}})});
        ASSERT_TRUE(list->isUpToDate());
        const QString word = QStringLiteral("changes");

        struct Case
        {
            const char *name;
            Op::OperationType type;
            QList<const ErrorId *> messages;
            int refetches;
        };
        // A refetch needs both a watched command and a message about opened files. The first case
        // sends three such messages and expects one refetch, fstat sends one and is not watched,
        // and the last sync is watched but has nothing to say about opened files.
        const Case cases[] = {
            {"sync leaving files opened",
             Op::OpTypes_h::OT_Sync,
             {&MsgDm::OpenedCantReplaced, &MsgDm::OpenedNotChanged, &MsgDm::OpenedCantDeleted},
             1},
            {"sync at a later revision",
             Op::OpTypes_h::OT_Sync,
             {&MsgDm::OpenedLaterRevisionNotChanged},
             1},
            {"submit", Op::OpTypes_h::OT_Submit, {&MsgDm::OpenedNotBeingChanged}, 1},
            {"shelve", Op::OpTypes_h::OT_Shelve, {&MsgDm::OpenedCantReplaced}, 1},
            {"change", Op::OpTypes_h::OT_Change, {&MsgDm::OpenedCantReplaced}, 1},
            {"fstat", Op::OpTypes_h::OT_Fstat, {&MsgDm::OpenedCantReplaced}, 0},
            {"sync with other messages", Op::OpTypes_h::OT_Sync, {&MsgDm::NoNoSuchFile}, 0},
        };
        for (const Case &c : cases)
        {
            const int before = commandsLike(*stash, word);
            std::unique_ptr<Op::Operation> op(Op::Task::create(c.type, QString()));
            ASSERT_TRUE(op) << c.name;
            // Connected before start, so the sniffer hears the operation from its beginning to its
            // done.
            list->sniffer()->connectOperation(op.get());
            emit op->start(*op);
            for (const ErrorId *id : c.messages)
                emit op->message(*op, openedMessage(*id));
            // The messages are just noted while the command runs. The refetch waits for done,
            // which is what joins several messages into one.
            EXPECT_EQ(commandsLike(*stash, word), before) << c.name;
            emit op->done(*op);
            EXPECT_EQ(commandsLike(*stash, word), before + c.refetches) << c.name;
            // Finishes the refetch, so that the next case finds an idle list that is able to start
            // another.
            if (c.refetches) playListing(lastOperation(*stash), {listRow({{"Change", "12"}})});
        }

        struct ClientCase
        {
            bool differentClient, rootChanged, viewChanged;
            // A change of root or view under the same client asks for one refetch. When the client
            // itself is a different one the list does nothing here, even though root and view have
            // changed too, and an event with no change set asks for nothing.
            int refetches;
        } const clientCases[] = {{false, true, false, 1},
                                 {false, false, true, 1},
                                 {true, true, true, 0},
                                 {false, false, false, 0}};
        for (const ClientCase &c : clientCases)
        {
            const int before = commandsLike(*stash, word);
            emit context->clientChanged(c.differentClient, c.rootChanged, c.viewChanged);
            EXPECT_EQ(commandsLike(*stash, word), before + c.refetches)
                << c.differentClient << c.rootChanged << c.viewChanged;
            if (c.refetches) playListing(lastOperation(*stash), {});
        }
    }
    // The context was created after the stash and is destroyed before it, so the stash must let go
    // of the pointer first.
    stash->setContext(nullptr);
}

TEST(FilterFormListsTest, TheDefaultChangeStaysOutOfShelvedListsAndWithoutARoot)
{
    auto stash = listStash(QStringLiteral("filtered:4"));
    Ptr<Obj::Form> defaultChange = formOf(*stash, 7, "default");
    // Gives the stash a default change to offer. Without it the name could not turn up in the
    // lists, and the checks below would hold for no reason.
    stash->setDefaultPendingChange(Ptr<Obj::Object>(defaultChange.get()));
    Op::Context context;
    stash->setContext(&context);
    {
        Ptr<Obj::PendingChangeFilterFormList> list(
            new Obj::PendingChangeFilterFormList(stash.get()));
        // Set before the first update, so the very first listing already asks for shelved changes.
        list->filter()->setServerOptions(Obj::FormListFilter::ServerOptionShelved);
        ASSERT_TRUE(list->update(stash.get(), -1, true));
        playListing(lastOperation(*stash), {listRow({{"Change", "12"}})});
        EXPECT_EQ(list->names(), QStringList{"12"});

        // No usable workspace root: no default change either.
        list->filter()->setServerOptions(Obj::FormListFilter::ServerOptionNone);
        // The new options call for a new listing. Its single row is the same as before, so the
        // default change would show as an additional name.
        list->setDirty(stash.get());
        playListing(lastOperation(*stash), {listRow({{"Change", "12"}})});
        // Confirms the reason for the second result: the shelved option is off by now, so it is
        // the missing root that keeps "default" out.
        EXPECT_FALSE(context.hasValidClientRoot());
        EXPECT_EQ(list->names(), QStringList{"12"});
    }
    stash->setContext(nullptr);
}

TEST(FilterFormListsTest, FilterValuesComeFromTheQuery)
{
    auto stash = listStash(QStringLiteral("filtered:5"));
    Ptr<Obj::PendingChangeFilterFormList> changes(
        new Obj::PendingChangeFilterFormList(stash.get()));
    Ptr<Obj::ClientFilterFormList> clients(new Obj::ClientFilterFormList(stash.get()));
    // Builds one condition of the form property, comparison, value, optionally negated. The tests
    // join several with And, the way a filter with more than one condition is held.
    const auto comparison =
        [](const char *property, Query::ComparisonType type, const char *value, bool negated)
    {
        Query q;
        q.setType(Query::TypeComparison);
        q.setComparison(type);
        q.setLeftExpression(
            QueryExpression(QueryExpression::TypePropertyName, QString::fromUtf8(property)));
        q.setRightExpression(
            QueryExpression(QueryExpression::TypeConstantValue, QString::fromUtf8(value)));
        q.setNegatesResult(negated);
        return q;
    };
    changes->filter()->setQuery(Query(
        Query::CompoundTypeAnd, {comparison("User", Query::ComparisonTypeEqualTo, "ann", false),
                                 comparison("Client", Query::ComparisonTypeContains, "ws", false),
                                 comparison("Owner", Query::ComparisonTypeEqualTo, "cy", false)}));
    // Pending changes take their user from the "User" condition; the "Owner" condition with cy in
    // the same query has no influence.
    EXPECT_EQ(changes->manager()->filterUser(), "ann");
    // A value is found under its own kind of comparison. "Client contains ws" gives nothing when
    // asked for as equal, so a partial name is not taken for an exact one.
    EXPECT_FALSE(changes->manager()
                     ->filterValue(QStringLiteral("Client"), Query::ComparisonTypeEqualTo)
                     .isValid());
    EXPECT_EQ(changes->manager()
                  ->filterValue(QStringLiteral("Client"), Query::ComparisonTypeContains)
                  .toString(),
              "ws");
    // Workspaces are selected by owner.
    clients->filter()->setQuery(Query(
        Query::CompoundTypeAnd, {comparison("User", Query::ComparisonTypeEqualTo, "ann", false),
                                 comparison("Owner", Query::ComparisonTypeEqualTo, "cy", true)}));
    // Empty for two reasons at once: the "User" condition is not the one workspaces look at, and
    // the "Owner" condition is negated, so cy is the owner to leave out and not the one to select.
    EXPECT_EQ(clients->manager()->filterUser(), "");
    // The same owner condition without the negation is accepted, which shows that the negation was
    // what ruled it out above.
    clients->filter()->setQuery(Query(
        Query::CompoundTypeAnd, {comparison("Owner", Query::ComparisonTypeEqualTo, "cy", false)}));
    EXPECT_EQ(clients->manager()->filterUser(), "cy");
}

} // namespace filterformlists_test

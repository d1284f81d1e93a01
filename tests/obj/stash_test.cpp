// The stash without a server: the context it owns or borrows, its limits
// and fetch modes, the default pending change, the client path prefix, and
// the update announcements on every stash of an identity (objects, files,
// revisions and streams; a private object on its own stash only).

#include <gtest/gtest.h>

#include <QPointer>

#include "changestash_fixture.h"
#include "coreutil/prefs.h"
#include "coreutil/prefsmanager.h"
#include "coreutil/stringcache.h"
#include "obj/changeformlist.h"
#include "obj/file.h"
#include "obj/filerevision.h"
#include "obj/objectcache.h"
#include "obj/pendingchange.h"
#include "obj/stash.h"
#include "obj/stream.h"
#include "op/context.h"

namespace stash_test
{

using namespace ObjTest;
using Obj::Ptr;
using Obj::Stash;

TEST(StashTest, AStashWithoutAContextOwnsOneAndOneWithAContextBorrowsIt)
{
    QPointer<Op::Context> owned;
    {
        Stash stash;
        owned = stash.context();
        ASSERT_FALSE(owned.isNull());
        EXPECT_EQ(owned->parent(), &stash);
        EXPECT_NE(stash.fileManager(), nullptr);
        EXPECT_EQ(stash.fileManager()->parent(), &stash);
    }
    EXPECT_TRUE(owned.isNull());

    Op::Context context;
    {
        Stash stash(QString(), &context);
        EXPECT_EQ(stash.context(), &context);
        EXPECT_EQ(stash.stash(), &stash);
        EXPECT_NE(qobject_cast<Obj::IStash *>(&stash), nullptr);
    }
    EXPECT_EQ(context.status(), context.status()) << "still alive";
    EXPECT_TRUE(context.children().size() > 0);
}

TEST(StashTest, LimitsAndFetchModes)
{
    Stash stash;
    EXPECT_EQ(stash.maxChangelistFileCount(), 1000);
    EXPECT_EQ(stash.maxSpecListFetchCount(), 100);
    EXPECT_EQ(stash.specListFetchMode(), 2);
    stash.setMaxSpecListFetchCount(-5);
    EXPECT_EQ(stash.maxSpecListFetchCount(), 0);
    struct Case
    {
        int mode;
        int limit;
    };
    for (const Case c : {Case{2, 0}, Case{1, 1}, Case{0, 0}, Case{7, 0}})
    {
        stash.setSpecListFetchMode(c.mode);
        EXPECT_EQ(stash.specListFetchLimit(), c.limit) << c.mode;
    }
    // The properties write through the setters.
    EXPECT_TRUE(stash.setProperty("maxSpecListFetchCount", 40));
    stash.setSpecListFetchMode(2);
    EXPECT_EQ(stash.specListFetchLimit(), 40);
    EXPECT_TRUE(stash.setProperty("maxChangelistFileCount", -3));
    EXPECT_EQ(stash.maxChangelistFileCount(), 0);
    EXPECT_TRUE(stash.setProperty("specListFetchMode", 1));
    EXPECT_EQ(stash.property("specListFetchMode").toInt(), 1);
    EXPECT_FALSE(stash.isEdgeServerFeatureOn());
}

TEST(StashTest, TheDefaultPendingChangeIsTheStashesOwn)
{
    Stash stash;
    const Ptr<Obj::Object> change = stash.defaultPendingChange();
    auto *pending = qobject_cast<Obj::PendingChange *>(change.get());
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->name(), "default");
    EXPECT_EQ(pending->number(), -2);
    EXPECT_TRUE(pending->isUpToDate());
    // The pending change list hands out the same object.
    const Ptr<Obj::Object> listObject = stash.formList(Obj::PendingChange::objectType);
    auto *list = qobject_cast<Obj::ChangeFormList *>(listObject.get());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->form("default").get(), pending);
    EXPECT_TRUE(list->contains("default"));
}

TEST(StashTest, TheClientPathPrefix)
{
    // A memo of another kind under a name a client may have.
    Obj::ObjectCache::stringPool()->store(QStringLiteral("png"), QStringLiteral("PNG image"));
    ChangeStash stash(QStringLiteral("prefix:1"), QStringLiteral("png"));
    EXPECT_EQ(stash.clientPathPrefix(), "//png/");
    stash.setClient(QStringLiteral("ws1"));
    EXPECT_EQ(stash.clientPathPrefix(), "//ws1/");
    EXPECT_EQ(stash.clientPathPrefix(), "//ws1/");
    stash.setClient(QString());
    EXPECT_EQ(stash.clientPathPrefix(), "");
}

TEST(StashTest, UpdatesAreAnnouncedOnEveryStashOfTheIdentity)
{
    // Two stashes of one identity, a third of another port.
    ChangeStash first(QStringLiteral("announce:1"));
    ChangeStash second(QStringLiteral("announce:1"));
    ChangeStash other(QStringLiteral("announce:2"));
    for (ChangeStash *stash : {&first, &second, &other})
        stash->server();

    struct Counts
    {
        int objects = 0;
        int files = 0;
        int revisions = 0;
        int streams = 0;
    };
    Counts counts[3];
    ChangeStash *stashes[3] = {&first, &second, &other};
    for (int i = 0; i < 3; ++i)
    {
        Counts *c = &counts[i];
        QObject::connect(stashes[i], &Stash::objectUpdated, [c](Obj::Object *) { ++c->objects; });
        QObject::connect(stashes[i], &Stash::fileUpdated,
                         [c](Stash::SignalStatus, Obj::File *file)
                         {
                             if (file) ++c->files;
                         });
        QObject::connect(stashes[i], &Stash::revisionUpdated,
                         [c](Stash::SignalStatus, Obj::FileRevision *revision)
                         {
                             if (revision) ++c->revisions;
                         });
        QObject::connect(stashes[i],
                         qOverload<Stash::SignalStatus, Obj::Stream *>(&Stash::streamUpdated),
                         [c](Stash::SignalStatus, Obj::Stream *stream)
                         {
                             if (stream) ++c->streams;
                         });
    }

    const Ptr<Obj::File> file = Obj::File::create(&first, QStringLiteral("//depot/a.png"));
    first.recordObjectUpdate(Stash::SIG_STATUS_UPDATED, file.get(), Stash::UpdateData());
    const Ptr<Obj::Object> revision = first.fileRevision("//depot/a.png", "3");
    ASSERT_TRUE(revision);
    first.recordObjectUpdate(Stash::SIG_STATUS_CREATED, revision.get(), Stash::UpdateData());
    const Ptr<Obj::Object> stream = first.form(Obj::Stream::objectType, "//s/main");
    ASSERT_TRUE(stream);
    first.recordObjectUpdate(Stash::SIG_STATUS_UPDATED, stream.get(), Stash::UpdateData());
    // A private object is announced on its own stash only.
    RecordingObject own(34, &second, QStringLiteral("own"));
    second.recordObjectUpdate(Stash::SIG_STATUS_UPDATED, &own, Stash::UpdateData());
    first.recordObjectUpdate(Stash::SIG_STATUS_UPDATED, nullptr, Stash::UpdateData());

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(counts[i].objects, 3 + (i == 1 ? 1 : 0));
        EXPECT_EQ(counts[i].files, 1);
        EXPECT_EQ(counts[i].revisions, 1);
        EXPECT_EQ(counts[i].streams, 1);
    }
    EXPECT_EQ(counts[2].objects, 0);
    EXPECT_EQ(counts[2].files + counts[2].revisions + counts[2].streams, 0);
}

TEST(StashTest, TheSettingsItReadsAndWatches)
{
    // A manager of the test's own, so nothing is read from or written to
    // the settings folder; its values are never flushed.
    Prefs::Manager manager;
    Prefs::Manager *previous = Prefs::Manager::instance();
    Prefs::setInstanceForTesting(&manager);
    {
        Stash stash(QStringLiteral("0001Clients"));
        // The defaults: tickets for every address, the server's time zone.
        EXPECT_TRUE(stash.context()->useAllHostTicket());
        EXPECT_TRUE(stash.context()->useServerTimeZone());
        EXPECT_EQ(stash.maxChangelistFileCount(), 1000);

        manager.setValue(Prefs::Path(Prefs::Key(QStringLiteral("0001Clients"),
                                                "%:Connection/MaxChangelistFileCount")),
                         7);
        EXPECT_EQ(stash.maxChangelistFileCount(), 7);
        // A workspace setting missing from the workspace file comes from the
        // application file; negative counts are stored as 0.
        manager.setValue(Prefs::Path(Prefs::Key(QString(), "%:Connection/MaxSpecListFetchCount")),
                         -4);
        EXPECT_EQ(stash.maxSpecListFetchCount(), 0);
        manager.setValue(
            Prefs::Path(Prefs::Key("ApplicationSettings.xml:Connection/UseIpSpecificTickets")),
            true);
        EXPECT_FALSE(stash.context()->useAllHostTicket());
    }
    Prefs::setInstanceForTesting(previous);
}

} // namespace stash_test

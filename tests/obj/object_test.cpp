// The object base: the update state machine, one row per transition; the
// refusals of update by listeners and age; callWhenUpdated and
// connectUpdatedOnce (one command reaches the server, counted by the
// recording stash); the expiry test on the monotonic object clock; the
// property reading of queries.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "obj/objectcache.h"
#include "obj/objectclock.h"
#include "teststash_fixture.h"

namespace object_test
{

using Obj::Object;
using ObjTest::RecordingObject;
using ObjTest::TestStash;

namespace
{

// Puts recording objects through refreshes by hand and checks their state, the commands that
// reached the stash and the signals sent out. update or setDirty requests a refresh,
// markUpdateRunning reports it as begun, and finishRefresh ends it with success or failure, so a
// test decides when each step happens. Connecting a listener to an object also starts a refresh,
// which several tests rely on or have to keep out of their counts. Time comes from a test clock
// that the fixture sets and the tests move forward, so ages are exact.
constexpr int sharedType = 17;
// Objects of this type expire sooner than shared ones: the expiry table has it gone at 59 minutes,
// when a shared object still stays.
constexpr int privateType = 34;
// Object times are in milliseconds.
constexpr qint64 minute = 60000;
constexpr qint64 hour = 60 * minute;

class ObjectTest : public testing::Test
{
protected:
    void SetUp() override { Obj::ObjectClock::setNowForTesting(10 * hour); }
    // The clock is global to the test program, so without this the tests that run later would keep
    // the time set here.
    void TearDown() override { Obj::ObjectClock::useSystemClock(); }

    TestStash stash{QStringLiteral("jdoe"), QStringLiteral("ssl:host:1666")};
};

// The states an object can be in when the event under test arrives.
enum class Start
{
    Dirty,
    Valid,
    UpdateRequested,
    UpdateStarted,
    PendingDirty
};

// What can happen to an object; the last two are the ends of a refresh.
enum class Event
{
    Update,
    SetDirty,
    MarkRunning,
    FinishOk,
    FinishFailed
};

// Brings a fresh object into the start state, with nobody listening.
void bringTo(RecordingObject &object, TestStash &stash, Start start)
{
    switch (start)
    {
    case Start::Dirty:
        break;
    case Start::Valid:
        // The update has to be forced, because without listeners an unforced one is refused.
        object.update(&stash, 0, true);
        object.finishRefresh(true);
        // Gives the valid object an age of one minute.
        Obj::ObjectClock::advanceForTesting(minute);
        break;
    case Start::UpdateRequested:
        object.update(&stash, 0, true);
        break;
    case Start::UpdateStarted:
        object.update(&stash, 0, true);
        object.markUpdateRunning();
        break;
    case Start::PendingDirty:
        object.update(&stash, 0, true);
        // Dirtying while a refresh is out sends no second command; it marks the object so that the
        // refresh is repeated when it ends.
        object.setDirty(&stash);
        break;
    }
}

void apply(RecordingObject &object, TestStash &stash, Event event)
{
    switch (event)
    {
    case Event::Update:
        object.update(&stash, 0, true);
        break;
    case Event::SetDirty:
        object.setDirty(&stash);
        break;
    case Event::MarkRunning:
        object.markUpdateRunning();
        break;
    case Event::FinishOk:
        object.finishRefresh(true);
        break;
    case Event::FinishFailed:
        object.finishRefresh(false);
        break;
    }
}

struct TransitionCase
{
    const char *name;
    Start start;
    Event event;
    Object::State expected;
    int newCommands; // commands the event sent to the server
    int updatedSignals;
    // Whether a time of last update is still known after the event. A forced update of a valid
    // object keeps it, while setDirty drops it at once.
    bool lastUpdateValid;
};

TEST_F(ObjectTest, StateMachineTable)
{
    // A refresh that ends while the object is pending starts another, whatever its result, and
    // stays silent even on success, because its data may already be old. A plain failure leads
    // back to Dirty with no signal and no new command, so nothing retries by itself.
    const TransitionCase cases[] = {
        {"dirty, update", Start::Dirty, Event::Update, Object::UpdateRequested, 1, 0, false},
        {"valid, forced update", Start::Valid, Event::Update, Object::UpdateRequested, 1, 0, true},
        {"dirty, setDirty", Start::Dirty, Event::SetDirty, Object::UpdateRequested, 1, 0, false},
        {"valid, setDirty", Start::Valid, Event::SetDirty, Object::UpdateRequested, 1, 0, false},
        {"requested, running", Start::UpdateRequested, Event::MarkRunning, Object::UpdateStarted, 0,
         0, false},
        {"requested, setDirty", Start::UpdateRequested, Event::SetDirty, Object::PendingDirty, 0, 0,
         false},
        {"started, setDirty", Start::UpdateStarted, Event::SetDirty, Object::PendingDirty, 0, 0,
         false},
        {"pending, running", Start::PendingDirty, Event::MarkRunning, Object::PendingDirty, 0, 0,
         false},
        {"pending, setDirty", Start::PendingDirty, Event::SetDirty, Object::PendingDirty, 0, 0,
         false},
        {"requested, update refused", Start::UpdateRequested, Event::Update,
         Object::UpdateRequested, 0, 0, false},
        {"pending, update refused", Start::PendingDirty, Event::Update, Object::PendingDirty, 0, 0,
         false},
        {"requested, ok", Start::UpdateRequested, Event::FinishOk, Object::Valid, 0, 1, true},
        {"started, ok", Start::UpdateStarted, Event::FinishOk, Object::Valid, 0, 1, true},
        {"requested, failed", Start::UpdateRequested, Event::FinishFailed, Object::Dirty, 0, 0,
         false},
        {"started, failed", Start::UpdateStarted, Event::FinishFailed, Object::Dirty, 0, 0, false},
        {"pending, ok reruns silently", Start::PendingDirty, Event::FinishOk,
         Object::UpdateRequested, 1, 0, false},
        {"pending, failed reruns", Start::PendingDirty, Event::FinishFailed,
         Object::UpdateRequested, 1, 0, false},
    };
    for (const TransitionCase &c : cases)
    {
        RecordingObject object(sharedType, &stash, QStringLiteral("/ws/a.png"));
        bringTo(object, stash, c.start);
        // The stash is shared by all rows, so the commands of earlier rows and of bringTo are
        // subtracted. The spy is likewise made after the set-up, or the success that makes an
        // object Valid would be counted.
        const qsizetype before = stash.commands.size();
        // Listening on the object would itself start a refresh; a success
        // reaches the stash too.
        QSignalSpy spy(&stash, &Obj::Stash::objectUpdated);
        apply(object, stash, c.event);
        EXPECT_EQ(object.state(), c.expected) << c.name;
        EXPECT_EQ(stash.commands.size() - before, c.newCommands) << c.name;
        EXPECT_EQ(spy.count(), c.updatedSignals) << c.name;
        EXPECT_EQ(object.lastUpdate() != Object::noUpdate, c.lastUpdateValid) << c.name;
    }
}

TEST_F(ObjectTest, UpdateIsRefusedWithoutListenersAndByAge)
{
    RecordingObject object(sharedType, &stash, QStringLiteral("/ws/a.png"));
    // Nobody listens and the update is not forced, so it is refused although the object has never
    // been refreshed.
    EXPECT_FALSE(object.update(&stash, 1000, false));
    EXPECT_EQ(object.refreshCount(), 0);

    // The first listener starts the refresh by itself.
    QSignalSpy spy(&object, qOverload<>(&Object::updated));
    EXPECT_EQ(object.state(), Object::UpdateRequested);
    EXPECT_EQ(object.refreshCount(), 1);
    object.finishRefresh(true);
    EXPECT_EQ(spy.count(), 1);

    // The object is now exactly 1000 old. A limit of 1001 refuses and one of 1000 refreshes, so
    // the limit itself counts as too old.
    Obj::ObjectClock::advanceForTesting(1000);
    EXPECT_FALSE(object.update(&stash, -1, false)) << "-1 refreshes only what is dirty";
    EXPECT_FALSE(object.update(&stash, 1001, false)) << "younger than the maximum age";
    EXPECT_TRUE(object.update(&stash, 1000, false)) << "as old as the maximum age";
    object.finishRefresh(true);

    // A day later the age is a day, not the minute a time of day shows.
    Obj::ObjectClock::advanceForTesting(24 * hour + minute);
    // The age is 86460000 against a limit of 120000. Comparing times of day would see just 60000
    // and wrongly refuse.
    EXPECT_TRUE(object.update(&stash, 2 * minute, false));
}

TEST_F(ObjectTest, DirtyingDuringARefreshEmitsOnlyAfterTheRerun)
{
    RecordingObject object(sharedType, &stash, QStringLiteral("/ws/a.png"));
    // Connecting this spy already starts the first refresh, so the setDirty below falls into a
    // running one.
    QSignalSpy plain(&object, qOverload<>(&Object::updated));
    QSignalSpy withObject(&object, qOverload<Obj::Object *>(&Object::updated));
    object.setDirty(&stash);
    EXPECT_EQ(object.state(), Object::PendingDirty);
    // This success is kept quiet and starts the second refresh; the two signals come with the end
    // of that one.
    object.finishRefresh(true);
    EXPECT_EQ(plain.count(), 0);
    EXPECT_EQ(object.refreshCount(), 2);
    object.finishRefresh(true);
    ASSERT_EQ(plain.count(), 1);
    ASSERT_EQ(withObject.count(), 1);
    EXPECT_EQ(withObject.at(0).at(0).value<Obj::Object *>(), &object);
}

TEST_F(ObjectTest, ConnectUpdatedOnceSendsOneCommandAndCallsBackOnce)
{
    struct OnceCase
    {
        const char *name;
        bool otherListener;
        // Makes the refresh finish within the call that starts it, so the signal can come before
        // connectUpdatedOnce has returned.
        bool finishesAtOnce;
    };
    const OnceCase cases[] = {
        {"first listener", false, false},
        {"another listener already there", true, false},
        {"refresh ends inside the connection", false, true},
    };
    for (const OnceCase &c : cases)
    {
        RecordingObject object(sharedType, &stash, QStringLiteral("/ws/a.png"));
        std::unique_ptr<QSignalSpy> other;
        if (c.otherListener)
        {
            // The spy's connection starts a refresh, and finishing it leaves the object Valid with
            // a listener in place. connectUpdatedOnce then has to request the new refresh itself,
            // as its connection is not the first.
            other = std::make_unique<QSignalSpy>(&object, qOverload<>(&Object::updated));
            object.finishRefresh(true);
        }
        object.setFinishesAtOnce(c.finishesAtOnce);
        // Removes the command that the other listener caused, leaving the one under test to be
        // counted.
        stash.commands.clear();
        int calls = 0;
        Object::connectUpdatedOnce(&object, &stash, &stash, [&calls](Obj::Object *) { ++calls; });
        EXPECT_EQ(stash.commands.size(), 1) << c.name;
        EXPECT_EQ(stash.commands.join(QLatin1Char('|')).toStdString(),
                  "zv changes -s submitted -m 1")
            << c.name;
        if (!c.finishesAtOnce)
        {
            // Even an object that was valid beforehand does not call back until the new refresh
            // ends.
            EXPECT_EQ(calls, 0) << c.name;
            object.finishRefresh(true);
        }
        EXPECT_EQ(calls, 1) << c.name;
        EXPECT_EQ(object.state(), Object::Valid) << c.name;
        // Later refreshes no longer call back.
        object.setFinishesAtOnce(false);
        // setDirty requests a refresh whether or not anyone still listens, so there is a real
        // second success that a connection left behind would answer.
        object.setDirty(&stash);
        object.finishRefresh(true);
        EXPECT_EQ(calls, 1) << c.name;
    }
}

TEST_F(ObjectTest, CallWhenUpdatedWaitsForAFreshRefreshWhenForced)
{
    RecordingObject object(sharedType, &stash, QStringLiteral("/ws/a.png"));
    object.update(&stash, 0, true);
    object.finishRefresh(true);

    int calls = 0;
    const auto count = [&calls](Obj::Object *) { ++calls; };
    // The object is valid from the refresh above, so the callback runs inside this call and
    // nothing is requested.
    Object::callWhenUpdated(&object, &stash, false, &stash, count);
    EXPECT_EQ(calls, 1) << "up to date and not forced: at once";

    stash.commands.clear();
    Object::callWhenUpdated(&object, &stash, true, &stash, count);
    EXPECT_EQ(calls, 1) << "forced: not before the new refresh";
    EXPECT_EQ(stash.commands.size(), 1);
    object.finishRefresh(false);
    EXPECT_EQ(calls, 1) << "a failed refresh leaves it waiting";
    // The failure left the object Dirty with no refresh under way, so a new one has to be
    // requested before the waiting callback can run.
    object.update(&stash, -1, true);
    object.finishRefresh(true);
    // One call from the unforced request and one from the forced; the failed refresh added none.
    EXPECT_EQ(calls, 2);
}

TEST_F(ObjectTest, ExpiryCountsOwnersAndMonotonicAge)
{
    struct ExpiryCase
    {
        const char *name;
        int type;
        qint64 age; // -1: never refreshed
        int owners;
        bool expired;
    };
    // The limit is inclusive for shared objects: 59 minutes stays and one hour goes. Private ones
    // go somewhere between 4 and 59 minutes. A second owner keeps an object however old it is, and
    // an object never refreshed counts as expired.
    const ExpiryCase cases[] = {
        {"never refreshed", sharedType, -1, 1, true},
        {"shared, 59 minutes", sharedType, 59 * minute, 1, false},
        {"shared, one hour", sharedType, hour, 1, true},
        {"private, 59 minutes", privateType, 59 * minute, 1, true},
        {"private, 4 minutes", privateType, 4 * minute, 1, false},
        {"refreshed a day and a minute ago", sharedType, 24 * hour + minute, 1, true},
        {"two owners, however old", sharedType, 48 * hour, 2, false},
        {"no owner, fresh", sharedType, minute, 0, false},
    };
    for (const ExpiryCase &c : cases)
    {
        // On the heap because the owners destroy it when the last of them goes; the row without
        // owners deletes it by hand at the end of the loop.
        auto *object = new RecordingObject(c.type, &stash, QStringLiteral("/ws/a.png"));
        QList<Obj::Ptr<Object>> owners;
        for (int i = 0; i < c.owners; ++i)
            owners.append(Obj::Ptr<Object>(object));
        // Skipped for age -1, so the object keeps having no time of last update.
        if (c.age >= 0)
        {
            object->update(&stash, 0, true);
            object->finishRefresh(true);
        }
        // The age is added to the time passed in and the clock stays put, so rows do not affect
        // each other. The maximum turns -1 into 0.
        const qint64 now = Obj::ObjectClock::now() + std::max<qint64>(c.age, 0);
        // With 1 passed as the second argument, a single owner still lets the object expire, while
        // two do not.
        EXPECT_EQ(object->isExpired(now, 1), c.expired) << c.name;
        if (c.owners == 0) delete object;
    }
}

TEST_F(ObjectTest, AReceiverReleasingTheLastOwnerDoesNotEndTheEmission)
{
    // The single owner, which the first receiver clears in the middle of the emission. The second
    // receiver is connected to the other form of the signal and has to be reached after that, so
    // the object must live until both have been sent.
    Obj::Ptr<Object> owner(new RecordingObject(sharedType, &stash, QStringLiteral("/ws/a.png")));
    QPointer<Object> watch(owner.get());
    int after = 0;
    QObject::connect(owner.get(), qOverload<>(&Object::updated), &stash,
                     [&owner]() { owner = nullptr; });
    QObject::connect(watch.data(), qOverload<Obj::Object *>(&Object::updated), &stash,
                     [&after](Obj::Object *) { ++after; });
    // Called through the watching pointer, because the owner becomes null during this very call.
    static_cast<RecordingObject *>(watch.data())->finishRefresh(true);
    EXPECT_EQ(after, 1);
    EXPECT_TRUE(watch.isNull()) << "destroyed once the emission is over";
}

TEST_F(ObjectTest, PropertiesForQueries)
{
    // A shared type that no class registers (files, 17, do), so only the
    // object's own properties are listed.
    constexpr int unregisteredType = 26;
    RecordingObject object(unregisteredType, &stash, QStringLiteral("/ws/a.png"));
    // Not declared by the class, so it is kept as a dynamic property of this one object.
    object.setProperty("extra", 5);
    EXPECT_EQ(object.readProperty("path").toString(), QStringLiteral("/ws/a.png"));
    EXPECT_EQ(object.readProperty("size").toInt(), 7);
    EXPECT_EQ(object.readProperty("extra").toInt(), 5);
    // An unknown name gives an invalid value, which a query can tell from an empty one.
    EXPECT_FALSE(object.readProperty("absent").isValid());
    // The order is checked too: QObject's own property first, then the declared ones, and the
    // dynamic one last.
    const QList<QByteArray> expected{"objectName", "name", "path", "size", "extra"};
    EXPECT_EQ(object.propertyNames(), expected);
}

} // namespace

} // namespace object_test

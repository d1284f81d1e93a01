// The file manager's digest table: a finished digest computation is kept
// only for a path the table holds, and then the path's workspace file and
// its depot side finish their update; the watcher goes either way.

#include <gtest/gtest.h>

#include <QFutureWatcher>
#include <QPromise>
#include <QTest>

#include "filestash_fixture.h"
#include "obj/file.h"
#include "obj/filemanager.h"

namespace filemanagerdigests_test
{

namespace
{

using ObjTest::FileStash;

// Runs one finished computation with the given result through the slot,
// and tells whether the watcher was deleted afterwards.
bool finishDigest(Obj::FileManager *manager, const Obj::LocalDigest &result)
{
    QPromise<Obj::LocalDigest> promise;
    promise.start();
    promise.addResult(result);
    promise.finish();
    auto *watcher = new QFutureWatcher<Obj::LocalDigest>();
    QPointer<QObject> guard(watcher);
    QObject::connect(watcher, SIGNAL(finished()), manager, SLOT(localDigestFinished()));
    watcher->setFuture(promise.future());
    // The finished signal and the deferred delete both come through the
    // event loop.
    for (int waited = 0; !guard.isNull() && waited < 5000; waited += 10)
        QTest::qWait(10);
    return guard.isNull();
}

TEST(FileManagerDigests, AResultIsKeptOnlyForAPathTheTableHolds)
{
    FileStash stash;
    Obj::FileManager *manager = stash.fileManager();
    const QString local = QStringLiteral("/ws/a.png");
    const Obj::Ptr<Obj::File> file = stash.fileOf(local);
    ASSERT_TRUE(file);
    manager->linkFileState(ObjTest::depotState(QStringLiteral("//depot/a.png"), local, 1, 3),
                           nullptr, file.get(), false, true);
    const Obj::Ptr<Obj::File> depot = stash.fileOf(QStringLiteral("//depot/a.png"));
    ASSERT_TRUE(depot);
    file->markNotUpToDate();
    depot->markNotUpToDate();

    // Not in the table: nothing is kept and nothing finishes.
    EXPECT_TRUE(finishDigest(manager, {local, 17, 2, QStringLiteral("AB12")}));
    EXPECT_TRUE(manager->digestForTesting(local).digest.isEmpty());
    EXPECT_FALSE(file->isUpToDate());

    manager->addDigestPathForTesting(local);
    EXPECT_TRUE(finishDigest(manager, {local, 17, 2, QStringLiteral("AB12")}));
    const Obj::LocalDigest kept = manager->digestForTesting(local);
    EXPECT_EQ(kept.path, local);
    EXPECT_EQ(kept.timeStamp, 17);
    EXPECT_EQ(kept.number, 2);
    EXPECT_EQ(kept.digest, QStringLiteral("AB12"));
    EXPECT_TRUE(file->isUpToDate());
    EXPECT_TRUE(depot->isUpToDate()) << "the depot side finishes too";
}

TEST(FileManagerDigests, APathWithoutAFileObjectIsOnlyRecorded)
{
    FileStash stash;
    Obj::FileManager *manager = stash.fileManager();
    const QString path = QStringLiteral("/ws/none.png");
    manager->addDigestPathForTesting(path);
    EXPECT_TRUE(finishDigest(manager, {path, 5, 1, QStringLiteral("FF")}));
    EXPECT_EQ(manager->digestForTesting(path).digest, QStringLiteral("FF"));
}

} // namespace

} // namespace filemanagerdigests_test

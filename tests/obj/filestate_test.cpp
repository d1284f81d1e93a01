// Tests of the file state record, the image summary, the local file facts
// and the file objects' properties over states. The image fixtures are
// written by ImageMagick, an independent writer of the pHYs chunk: 28.35
// dots per centimetre is stored as 2835 dots per metre, 72 dots per inch as
// 2834 (it truncates too), 37.8 per centimetre as 3780.

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "filestash_fixture.h"
#include "obj/file.h"
#include "obj/filemanager.h"
#include "obj/localfileinfo.h"
#include "obj/objectcache.h"
#include "obj/pendingchange.h"

namespace filestate_test
{

namespace
{

using namespace Op::OpFstat_h;
using ObjTest::FileStash;

QString imageMagick()
{
    // When the usual path does not exist the bare name is returned, and QProcess then searches
    // PATH for it.
    return QFileInfo::exists(QStringLiteral("/usr/bin/convert"))
               ? QStringLiteral("/usr/bin/convert")
               : QStringLiteral("convert");
}

// A 10 x 6 white PNG with the density given in the units given.
bool makeImage(const QString &path, const char *units = "PixelsPerCentimeter",
               const char *density = "28.35")
{
    // execute waits for the program to end and gives a negative code when it cannot be started, so
    // a missing ImageMagick ends as false and the callers can skip. The path is checked too,
    // because an exit code of 0 does not prove that the file was written there.
    const int code = QProcess::execute(
        imageMagick(), {QStringLiteral("-size"), QStringLiteral("10x6"), QStringLiteral("xc:white"),
                        QStringLiteral("-units"), QString::fromLatin1(units),
                        QStringLiteral("-density"), QString::fromLatin1(density), path});
    return code == 0 && QFileInfo::exists(path);
}

// An ASSERT returns from the function it stands in, so this helper has to return void, and a
// failed open leaves the calling test running. The bytes are flushed when the QFile is destroyed
// on return, so the file can be read straight after the call.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(FileStateTest, NotLatest)
{
    struct Case
    {
        const char *name;
        FileDisposition disposition;
        FileOpenAction action;
        FileOpenAction headAction;
        quint32 have;
        quint32 head;
        bool notLatest;
    };
    // A lower have revision is not enough. With have 0 the file is absent from the workspace,
    // which is no lag when it is opened for delete or add, or when its head is deleted; have 2
    // under a deleted head still is one. A file that is not mapped does not count even at 3 of 5.
    const Case cases[] = {
        {"have 3 of 5", FileDisp_InDepot, FileOpen_None, FileOpen_Edit, 3, 5, true},
        {"integrate, have 3 of 5", FileDisp_InDepot, FileOpen_Integrate, FileOpen_Edit, 3, 5, true},
        {"delete, have 0", FileDisp_InDepot, FileOpen_Delete, FileOpen_Edit, 0, 5, false},
        {"head deleted, have 0", FileDisp_InDepot, FileOpen_None, FileOpen_Delete, 0, 5, false},
        {"head deleted, have 2", FileDisp_InDepot, FileOpen_None, FileOpen_Delete, 2, 5, true},
        {"added", FileDisp_InDepot, FileOpen_Add, FileOpen_None, 0, 5, false},
        {"latest", FileDisp_InDepot, FileOpen_None, FileOpen_Edit, 5, 5, false},
        {"not mapped", FileDisp_NotMapped, FileOpen_None, FileOpen_Edit, 3, 5, false},
    };
    for (const Case &c : cases)
    {
        Obj::FileState state;
        state.disposition = c.disposition;
        state.action = c.action;
        state.headAction = c.headAction;
        state.haveRevision = c.have;
        state.headRevision = c.head;
        EXPECT_EQ(state.isNotLatest(), c.notLatest) << c.name;
    }
    // Graph depot files are compared by blob, not by number. The revisions keep their defaults, so
    // the answer changes from true to false just because headBlob becomes equal to haveBlob.
    Obj::FileState graph;
    graph.disposition = FileDisp_InGraphDepot;
    graph.haveBlob = QStringLiteral("aaaa");
    graph.headBlob = QStringLiteral("bbbb");
    EXPECT_TRUE(graph.isNotLatest());
    graph.headBlob = graph.haveBlob;
    EXPECT_FALSE(graph.isNotLatest());
}

TEST(ImageInfoTest, ResolutionSizeAndNotAnImage)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *units;
        const char *density;
        QSize resolution;
        const char *why;
    };
    const Case cases[] = {
        {"PixelsPerCentimeter", "28.35", QSize(72, 72), "2835 / 39.3700787 = 72.0089, truncated"},
        {"PixelsPerInch", "72", QSize(71, 71), "2834 / 39.3700787 = 71.98, truncated, not rounded"},
        {"PixelsPerCentimeter", "28.35x37.8", QSize(72, 96), "3780 / 39.3700787 = 96.012"},
    };
    for (const Case &c : cases)
    {
        const QString png = dir.filePath(QStringLiteral("d.png"));
        // The cases share one file name. Without the removal an image left by the case before
        // could pass the exists check in makeImage and be measured with the wrong density.
        QFile::remove(png);
        // The skip returns from the whole test, so the check of a file that is no image, further
        // down, does not run either.
        if (!makeImage(png, c.units, c.density)) GTEST_SKIP() << "ImageMagick is not installed";
        const Obj::ImageInfo info = Obj::ImageInfo::fromPath(png);
        EXPECT_TRUE(info.valid && info.computed) << c.why;
        EXPECT_EQ(info.size, QSize(10, 6)) << c.why;
        EXPECT_EQ(info.resolution, c.resolution) << c.why;
        EXPECT_NE(info.format, 0) << c.why;
        EXPECT_GT(info.depth, 0) << c.why;
    }
    const QString text = dir.filePath(QStringLiteral("t.png"));
    // The suffix says PNG but the content is plain text: the content decides.
    writeFile(text, "no image here");
    const Obj::ImageInfo none = Obj::ImageInfo::fromPath(text);
    // computed and valid are separate facts: the file has been looked at, and it is no image. This
    // lets a caller remember a negative answer instead of reading the file again.
    EXPECT_TRUE(none.computed);
    EXPECT_FALSE(none.valid);
    EXPECT_FALSE(none.size.isValid());
    EXPECT_FALSE(none.resolution.isValid());
    EXPECT_EQ(none.format, 0);
    EXPECT_EQ(none.depth, 0);
}

TEST(LocalFileInfoTest, KindIsRememberedPerSuffix)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.kindtest"));
    const QString second = dir.filePath(QStringLiteral("b.kindtest"));
    // The first file begins with the PNG signature and the second is text, so looking at each
    // content would tell them apart. Equal kinds mean that the kind found for one file is reused
    // for the suffix, whichever of the two is asked first. The unusual suffix keeps kinds
    // remembered for common ones out of the test.
    writeFile(first, QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(32, '\0'));
    writeFile(second, "plain words\n");
    const QFileInfo a(first);
    const QFileInfo b(second);
    EXPECT_EQ(Obj::localKind(&b), Obj::localKind(&a));
    EXPECT_TRUE(Obj::isDownloaded(nullptr));
    // The path is 1101 characters long and no such file is created. It gets the same answer as a
    // null pointer and as an ordinary file on disk: downloaded.
    const QFileInfo longPath(QStringLiteral("/") + QString(1100, QLatin1Char('x')));
    EXPECT_TRUE(Obj::isDownloaded(&longPath));
    EXPECT_TRUE(Obj::isDownloaded(&a));
}

class FileTest : public ::testing::Test
{
protected:
    // The state's depotPath must be set, since the file object is looked up by it. The manager
    // keeps the shared record and not a copy of it, so a test that changes the state afterwards
    // sees the file's answers change.
    Obj::Ptr<Obj::File> depotFileWith(const Obj::FileStatePtr &state)
    {
        const Obj::Ptr<Obj::File> file = stash.fileOf(state->depotPath);
        stash.fileManager()->setFileState(file.get(), state, false);
        return file;
    }

    FileStash stash;
};

TEST_F(FileTest, RevisionTexts)
{
    Obj::FileStatePtr notHere = ObjTest::depotState(QStringLiteral("//depot/a"), QString(), 0, 5);
    const Obj::Ptr<Obj::File> a = depotFileWith(notHere);
    EXPECT_EQ(a->haveHeadRevision(), QStringLiteral("#0/5"));
    EXPECT_EQ(a->revisionStatus(), QStringLiteral("not in workspace"));
    // Changes the registered record in place: have 5 of head 5 turns "not in workspace" into
    // "latest" without another setFileState.
    notHere->haveRevision = 5;
    EXPECT_EQ(a->revisionStatus(), QStringLiteral("latest"));
    notHere->action = FileOpen_Add;
    EXPECT_EQ(a->revisionStatus(), QString()) << "opened for add";
    EXPECT_EQ(a->pendingAction(), QStringLiteral("add"));

    // The disposition is still the one depotState sets, so the graph style of the text comes from
    // the repository and blob fields. The head blob is cut to its first four characters, 0123, and
    // the empty have blob reads "none".
    Obj::FileStatePtr graph = ObjTest::depotState(QStringLiteral("//repo/g"), QString(), 0, 0);
    graph->repoName = QStringLiteral("//repo/r");
    graph->headBlob = QStringLiteral("0123456789");
    EXPECT_EQ(depotFileWith(graph)->haveHeadRevision(), QStringLiteral("#none/0123"));

    // No state was registered for this path. The texts fall back to empty or "none", and path()
    // answers from the key the file was made with.
    const Obj::Ptr<Obj::File> stateless = stash.fileOf(QStringLiteral("//depot/none"));
    EXPECT_EQ(stateless->haveHeadRevision(), QString());
    EXPECT_EQ(stateless->fileTypeText(), QStringLiteral("none"));
    EXPECT_EQ(stateless->path(), QStringLiteral("//depot/none"));
}

TEST_F(FileTest, OpensAndLocks)
{
    Obj::FileStatePtr state = ObjTest::depotState(QStringLiteral("//depot/b"), QString(), 1, 1);
    state->action = FileOpen_Edit;
    state->openedByCurrentUser = true;
    state->otherOpens = {
        {QStringLiteral("zed@ws1"), QStringLiteral("edit"), QStringLiteral("default")},
        {QStringLiteral("zed@ws2"), QStringLiteral("edit"), QStringLiteral("7")},
        {QStringLiteral("amy@ws3"), QStringLiteral("edit"), QStringLiteral("8")}};
    state->lockOwner = QStringLiteral("amy");
    const Obj::Ptr<Obj::File> b = depotFileWith(state);
    // The names come from the other opens with the workspace cut off, plus bob, the stash's user,
    // because openedByCurrentUser is set. zed has two opens but is listed once, and the names are
    // sorted.
    EXPECT_EQ(b->checkedOutBy(), QStringLiteral("amy, bob, zed"));
    EXPECT_EQ(b->lockedByUser(), QStringLiteral("amy")) << "a lock owner without @ is all of it";
    state->lockOwner = QStringLiteral("amy@ws3");
    EXPECT_EQ(b->lockedByUser(), QStringLiteral("amy"));
}

TEST_F(FileTest, LocalFileWithoutState)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("local.bin"));
    writeFile(path, QByteArray(1500, 'x'));
    const Obj::Ptr<Obj::File> file = stash.fileOf(path);
    // The checks below go through the pointer, and fileOf returns an empty one when the object is
    // no file.
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isUpToDate()) << "a new local file counts as up to date";
    EXPECT_EQ(file->path(), path);
    EXPECT_EQ(file->fileTypeText(), QStringLiteral("none"));
    EXPECT_EQ(file->size(), 1500);
    // 1500 bytes read "1.5 KB" by either count: 1500 / 1000 = 1.5, and 1500 / 1024 = 1.46, which
    // rounds to 1.5.
    EXPECT_EQ(file->fileSizeText(), QStringLiteral("1.5 KB"));
    EXPECT_TRUE(file->existsLocally(&stash));
    EXPECT_EQ(file->name(), QStringLiteral("local.bin"));
}

TEST_F(FileTest, ANonImageIsReadOncePerState)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("late.png"));
    writeFile(path, "not yet an image");
    Obj::FileStatePtr state = ObjTest::depotState(QStringLiteral("//depot/late.png"), path, 1, 1);
    const Obj::Ptr<Obj::File> file = depotFileWith(state);
    // This first query reads the text file and stores on the state that it is no image; the checks
    // after the swap depend on it having run.
    EXPECT_EQ(file->imgFormat(), 0);
    // The file becomes an image: the state still knows it was none, so the
    // query does not read the file again.
    QFile::remove(path);
    if (!makeImage(path)) GTEST_SKIP() << "ImageMagick is not installed";
    EXPECT_EQ(file->imgFormat(), 0);
    EXPECT_FALSE(file->imgDimensions().isValid());
    // A new state from the server is read afresh.
    stash.fileManager()->setFileState(
        file.get(), ObjTest::depotState(QStringLiteral("//depot/late.png"), path, 1, 1), false);
    EXPECT_EQ(file->imgDimensions(), QSize(10, 6));
    EXPECT_EQ(file->imgResolution(), QSize(72, 72));
}

TEST_F(FileTest, MarkUnmapped)
{
    struct Case
    {
        const char *name;
        FileDisposition before;
        quint32 have;
        FileDisposition after;
    };
    // The disposition changes in one case: in the depot and with have 0. A file that is in the
    // workspace, or was not in the depot to begin with, keeps what it had.
    const Case cases[] = {
        {"in depot, not in workspace", FileDisp_InDepot, 0, FileDisp_NotMapped},
        {"in the workspace", FileDisp_InDepot, 2, FileDisp_InDepot},
        {"not in depot", FileDisp_NotInDepot, 0, FileDisp_NotInDepot},
    };
    for (const Case &c : cases)
    {
        // The case name becomes part of the depot path, so each case gets a file object of its own
        // and not the cached one of the case before.
        Obj::FileStatePtr state = ObjTest::depotState(
            QStringLiteral("//depot/m/%1").arg(QString::fromUtf8(c.name)), QString(), c.have, 3);
        state->disposition = c.before;
        const Obj::Ptr<Obj::File> file = depotFileWith(state);
        file->markUnmapped();
        EXPECT_EQ(state->disposition, c.after) << c.name;
        EXPECT_TRUE(file->isUpToDate()) << c.name;
    }
}

TEST_F(FileTest, PendingChangesFollowTheFilesOpens)
{
    const Obj::Ptr<Obj::PendingChange> change =
        Obj::PendingChange::create(&stash, QStringLiteral("default"));
    // Makes the change object above the one meant by the name "default", so that the opens below
    // reach its file set.
    stash.setDefaultPendingChange(Obj::Ptr<Obj::Object>(change.get()));
    const QString path = QStringLiteral("//depot/o.txt");
    const Obj::Ptr<Obj::File> file = depotFileWith(ObjTest::depotState(path, QString(), 1, 1));
    Obj::FileManager *files = stash.fileManager();
    // Each call builds a separate record with equal contents, which the last check needs: it hands
    // over a new object that differs in nothing.
    auto openedBy = [&](const char *user)
    {
        Obj::FileStatePtr opened = ObjTest::depotState(path, QString(), 1, 1);
        opened->action = FileOpen_Edit;
        opened->actionOwner = QString::fromUtf8(user);
        opened->changeName = QStringLiteral("default");
        return opened;
    };
    // Handed over before the manager registers it, as the fstat results do.
    const Obj::FileStatePtr mine = openedBy("bob");
    // The file compares the incoming state with the one the manager holds and takes newChange and
    // oldChange from the difference. If the manager were given the state first, both sides would
    // be equal and the open would go unnoticed.
    file->setFileState(mine, &stash);
    files->setFileState(file.get(), mine, false);
    EXPECT_EQ(file->newChange(), QStringLiteral("default"));
    // The change takes up the file later, through the event loop. The macro processes events while
    // it waits, for at most five seconds; a plain check here would come too early.
    QTRY_VERIFY_WITH_TIMEOUT(change->fileSet().contains(path), 5000);

    // The same file with no action: against the registered open this is a revert, so the change it
    // left is reported as oldChange.
    const Obj::FileStatePtr reverted = ObjTest::depotState(path, QString(), 1, 1);
    file->setFileState(reverted, &stash);
    files->setFileState(file.get(), reverted, false);
    EXPECT_EQ(file->oldChange(), QStringLiteral("default"));
    QTRY_VERIFY_WITH_TIMEOUT(!change->fileSet().contains(path), 5000);

    // Another user's open in their default change is listed under its
    // owner's name.
    const Obj::FileStatePtr theirs = openedBy("zed");
    // Here the manager comes first, to put zed's open in place as the earlier state. The file then
    // receives a state without an open, and the difference is that zed's open has ended. The state
    // names no workspace; "ws" is the one the test stash configures.
    files->setFileState(file.get(), theirs, false);
    file->setFileState(ObjTest::depotState(path, QString(), 1, 1), &stash);
    EXPECT_EQ(file->oldChange(), QStringLiteral("default - zed@ws"));

    // A state that changes nothing of the open asks nothing.
    files->setFileState(file.get(), mine, false);
    file->setFileState(openedBy("bob"), &stash);
    // The text is still the one from the step before: with equal opens on both sides oldChange is
    // not worked out again, not even to empty it.
    EXPECT_EQ(file->oldChange(), QStringLiteral("default - zed@ws"));
}

} // namespace

} // namespace filestate_test

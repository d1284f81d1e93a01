// The local directory reader: one level of each root, compared with `find`
// on a tree the test makes (files, folders, dot files, a link to a folder, a
// broken link); the growing report increments of a large folder; an empty or
// missing root; cancel before the scan starts.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include "obj/localdirectoryreader.h"

namespace localdirectoryreader_test
{

namespace
{

// Runs the reader over temporary folders and checks what its update and done signals carry. Most
// tests go through scanRoots, which starts a reader, gathers each report into a Scan and returns
// once the reader has deleted itself. The Scan keeps the reports apart, so a test can look at
// their sizes and order as well as at the joined lists. The last test leaves the scan to a worker
// thread and receives its reports through the event loop.
constexpr int readerFilter = int(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);

// Creates an empty file, or empties one that is there. A failed assertion leaves just this helper;
// the caller goes on, with the failure recorded.
void touch(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// What `find` reports one level below the folder, by its type letter
// ("d" folder, "f" file, "l" link): "d /tmp/x/sub".
QSet<QString> findEntries(const QString &folder)
{
    // No shell is involved, so the backslash and n reach find as two characters and find itself
    // turns them into a line end. The type letter describes the entry and not its target: a link
    // to a folder is "l", not "d".
    QProcess find;
    find.start(QStringLiteral("find"), {folder, QStringLiteral("-mindepth"), QStringLiteral("1"),
                                        QStringLiteral("-maxdepth"), QStringLiteral("1"),
                                        QStringLiteral("-printf"), QStringLiteral("%y %p\\n")});
    EXPECT_TRUE(find.waitForFinished(60000));
    QSet<QString> entries;
    // The output ends with a line end, so the split yields an empty last piece, which the loop
    // skips.
    const QStringList lines = QString::fromLocal8Bit(find.readAllStandardOutput()).split(u'\n');
    for (const QString &line : lines)
        if (!line.isEmpty()) entries.insert(line);
    return entries;
}

// Each update adds one element to both lists, so the same index in the two belongs to the same
// report.
struct Scan
{
    QList<QStringList> dirReports;
    QList<QStringList> fileReports;
    int doneCount = 0;
    // Starts true and is cleared by an update that arrives when done has already been counted.
    bool doneAfterLastUpdate = true;

    QStringList allDirs() const
    {
        QStringList all;
        for (const QStringList &part : dirReports)
            all += part;
        return all;
    }
    QStringList allFiles() const
    {
        QStringList all;
        for (const QStringList &part : fileReports)
            all += part;
        return all;
    }
};

// Runs a reader over the roots and collects its reports on this thread.
Scan scanRoots(const QStringList &roots, int filter, bool cancelFirst = false)
{
    Scan scan;
    // Made on the heap without a parent because the reader deletes itself after its scan; a reader
    // on the stack would be destroyed twice.
    auto *reader = new LocalDirectoryReader;
    for (const QString &root : roots)
        reader->addRoot(root);
    reader->setFilter(filter);
    // The lambdas write into the local Scan by reference, so the reader must be gone before the
    // function returns; the guard checks that it is.
    QObject::connect(reader, &LocalDirectoryReader::update,
                     [&scan](const QStringList &dirs, const QStringList &files)
                     {
                         if (scan.doneCount > 0) scan.doneAfterLastUpdate = false;
                         scan.dirReports.append(dirs);
                         scan.fileReports.append(files);
                     });
    QObject::connect(reader, &LocalDirectoryReader::done, [&scan] { ++scan.doneCount; });
    QPointer<LocalDirectoryReader> guard(reader);
    if (cancelFirst) reader->cancel();
    // Fetched before the start and held by a shared pointer, so it stays usable whatever becomes
    // of the reader.
    const std::shared_ptr<Op::HandOver> handOver = reader->handOver();
    reader->start(true);
    handOver->acquire();
    // The reader deletes itself once its deferred deletion is delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    return scan;
}

// Drops order and merges duplicates, so a test that cares about an entry reported twice has to
// compare list sizes as well.
QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.cbegin(), list.cend());
}

class LocalDirectoryReaderTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running. Each test gets its own folder,
    // removed with the fixture.
    void SetUp() override { ASSERT_TRUE(tree.isValid()); }
    QString at(const QString &name) const { return tree.filePath(name); }
    QString at(const char *name) const { return at(QString::fromLatin1(name)); }

    QTemporaryDir tree;
};

TEST_F(LocalDirectoryReaderTest, ListsOneLevelAsFindDoesWithLinksAmongTheFiles)
{
    // "deeper" and "inside.txt" lie two levels down; they would show up as extra entries if the
    // reader descended.
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("sub/deeper")));
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral(".hiddendir")));
    touch(at("a.png"));
    touch(at("b.txt"));
    touch(at(".dotfile"));
    touch(at("sub/inside.txt"));
    ASSERT_TRUE(QFile::link(at("sub"), at("linktosub")));
    ASSERT_TRUE(QFile::link(at("nowhere"), at("broken")));

    const Scan scan = scanRoots({tree.path()}, readerFilter);
    ASSERT_EQ(scan.doneCount, 1);
    EXPECT_TRUE(scan.doneAfterLastUpdate);
    ASSERT_EQ(scan.dirReports.size(), 1); // fewer than 1000 entries: the final report only

    QSet<QString> expectedDirs;
    QSet<QString> expectedFiles;
    for (const QString &line : findEntries(tree.path()))
    {
        // Cuts the type letter and the blank: "d /tmp/x/sub" becomes "/tmp/x/sub".
        const QString path = line.mid(2);
        (line.startsWith(u'd') ? expectedDirs : expectedFiles).insert(path);
    }
    // The folders sub and .hiddendir, the files a.png, b.txt and .dotfile, and the two links make
    // seven. The count also catches a find that printed nothing, since two empty sets would
    // compare equal to an empty scan.
    ASSERT_EQ(expectedDirs.size() + expectedFiles.size(), 7);
    EXPECT_EQ(asSet(scan.allDirs()), expectedDirs);
    EXPECT_EQ(asSet(scan.allFiles()), expectedFiles);
    EXPECT_EQ(scan.allDirs().size() + scan.allFiles().size(), 7) << "an entry came twice";
    EXPECT_TRUE(expectedFiles.contains(at("linktosub")));
    EXPECT_TRUE(expectedFiles.contains(at("broken")));
    // The links come after the other entries.
    const QStringList files = scan.allFiles();
    // With five files the links must be at index 3 or 4, in either order; an entry not found has
    // index -1 and fails too.
    EXPECT_GE(files.indexOf(at("linktosub")), files.size() - 2);
    EXPECT_GE(files.indexOf(at("broken")), files.size() - 2);
}

TEST_F(LocalDirectoryReaderTest, HiddenEntriesOnlyWithTheHiddenFilter)
{
    ASSERT_TRUE(QDir(tree.path()).mkdir(QStringLiteral(".hiddendir")));
    touch(at(".dotfile"));
    touch(at("shown.txt"));
    const Scan scan =
        scanRoots({tree.path()}, int(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot));
    EXPECT_EQ(scan.allFiles(), QStringList{at("shown.txt")});
    EXPECT_TRUE(scan.allDirs().isEmpty());
}

TEST_F(LocalDirectoryReaderTest, ReportsGrowQuadratically)
{
    // 1000 + 4000 entries fill the first two reports, the rest comes last.
    const struct
    {
        int entries;
        // Folders and files together, one number for each report. The thresholds are 1000 times 1
        // and 1000 times 4, so 1500 entries give 1000 and 500. The closing report comes even with
        // nothing left: 5000 entries end with a 0, and 5001 with a 1.
        QList<int> reportSizes;
    } cases[] = {
        {1500, {1000, 500}},
        {5000, {1000, 4000, 0}},
        {5001, {1000, 4000, 1}},
    };
    for (const auto &c : cases)
    {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        for (int i = 0; i < c.entries; ++i)
        {
            // Every tenth entry is a folder, so 1500 entries are 150 folders and 1350 files; a
            // reader that counted files alone towards a report would miss the expected sizes.
            if (i % 10 == 0)
                ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("d%1").arg(i)));
            else
                touch(folder.filePath(QStringLiteral("f%1").arg(i)));
        }
        const Scan scan = scanRoots({folder.path()}, readerFilter);
        QList<int> sizes;
        for (qsizetype i = 0; i < scan.dirReports.size(); ++i)
            sizes.append(int(scan.dirReports.at(i).size() + scan.fileReports.at(i).size()));
        EXPECT_EQ(sizes, c.reportSizes) << c.entries << " entries";
        EXPECT_EQ(scan.doneCount, 1);
        // The sizes above add up to the same number, so equal set sizes mean that no entry was
        // reported twice.
        EXPECT_EQ(asSet(scan.allDirs()).size() + asSet(scan.allFiles()).size(), c.entries);
    }
}

TEST_F(LocalDirectoryReaderTest, EmptyMissingOrCancelledEndsWithOneEmptyReport)
{
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("full")));
    // The cancelled case reads this folder; with something in it, an empty report shows that the
    // cancel took effect.
    touch(at("full/file"));
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("empty")));
    const struct
    {
        const char *what;
        QString root;
        bool cancel;
    } cases[] = {
        {"empty", at("empty"), false},
        {"missing", at("no-such-folder"), false},
        {"cancelled", at("full"), true},
    };
    for (const auto &c : cases)
    {
        const Scan scan = scanRoots({c.root}, readerFilter, c.cancel);
        // Has to be fatal, because first() on an empty list below is not allowed.
        ASSERT_EQ(scan.dirReports.size(), 1) << c.what;
        EXPECT_TRUE(scan.dirReports.first().isEmpty()) << c.what;
        EXPECT_TRUE(scan.fileReports.first().isEmpty()) << c.what;
        EXPECT_EQ(scan.doneCount, 1) << c.what;
    }
}

TEST_F(LocalDirectoryReaderTest, SeveralRootsAreReadInOrderAndOnce)
{
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("one")));
    ASSERT_TRUE(QDir(tree.path()).mkpath(QStringLiteral("two")));
    touch(at("one/a"));
    touch(at("two/b"));
    // "one" is given twice but read once; a second reading would add "one/a" again at the end. The
    // lists are compared as they are, since root order is part of the promise.
    const Scan scan = scanRoots({at("one"), at("two"), at("one")}, readerFilter);
    EXPECT_EQ(scan.allFiles(), (QStringList{at("one/a"), at("two/b")}));
}

TEST(LocalDirectoryReaderRoots, DriveRootsGetTheirSeparator)
{
    // Never started, so it can live on the stack; adding the roots is enough to see how they are
    // stored. A bare "c:" gains a separator, while "d:\" and "/tmp" stay as given.
    LocalDirectoryReader reader;
    reader.addRoot(QStringLiteral("c:"));
    reader.addRoot(QStringLiteral("d:\\"));
    reader.addRoot(QStringLiteral("/tmp"));
    EXPECT_EQ(reader.rootPaths(), (QStringList{QStringLiteral("c:") + QDir::separator(),
                                               QStringLiteral("d:\\"), QStringLiteral("/tmp")}));
}

TEST_F(LocalDirectoryReaderTest, AsyncScanDeliversOnTheOwnersThreadAndDestructorWaits)
{
    // By the report sizes tested above, 3000 files make two reports, of 1000 and 2000, so more
    // than one update has to cross the threads.
    for (int i = 0; i < 3000; ++i)
        touch(at(QStringLiteral("f%1").arg(i)));
    QObject owner;
    auto *reader = new LocalDirectoryReader(&owner);
    reader->addRoot(tree.path());
    reader->setFilter(readerFilter);
    const QThread *mainThread = QThread::currentThread();
    qsizetype total = 0;
    bool done = false;
    bool onOwnersThread = true;
    const std::shared_ptr<Op::HandOver> handOver = reader->handOver();
    // The owner is given as the context object, so a signal emitted on another thread is queued to
    // the owner's thread instead of running the lambda where it was emitted.
    QObject::connect(reader, &LocalDirectoryReader::update, &owner,
                     [&](const QStringList &, const QStringList &files)
                     {
                         handOver->acquire();
                         onOwnersThread = onOwnersThread && QThread::currentThread() == mainThread;
                         EXPECT_FALSE(done) << "an update after done";
                         total += files.size();
                     });
    QObject::connect(reader, &LocalDirectoryReader::done, &owner, [&] { done = true; });
    reader->start(false);
    QElapsedTimer clock;
    clock.start();
    // Queued signals arrive only while events are processed, and the time limit turns a reader
    // that never finishes into a failed test instead of a hang.
    while (!done && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(done);
    EXPECT_TRUE(onOwnersThread);
    EXPECT_EQ(total, 3000);

    // A second reader is destroyed with its owner while it may still scan.
    auto *early = new LocalDirectoryReader(&owner);
    early->addRoot(tree.path());
    early->setFilter(readerFilter);
    // The event loop does not run again; the owner's destructor deletes this reader as the test
    // returns, before the fixture removes the folder being scanned.
    early->start(false);
}

} // namespace

} // namespace localdirectoryreader_test

// The temporary file store: unique names with the depot file's extension,
// mirror paths held inside the private store directory, the registry and
// its removal, the tidying of empty directories and the handle kinds, and
// the removal of the stores that killed processes left behind.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/wait.h>
#include <unistd.h>

#include "coreutil/tempfile.h"
#include "coreutil/tempfile_p.h"

namespace tempfile_test
{

namespace
{

// Brings the path to '/' separators, so that it can be compared with the paths QFileInfo gives.
// The tests ask again instead of keeping the result for good, as forgetStoreDirectory makes the
// next call yield another directory.
QString store()
{
    return QDir::fromNativeSeparators(TempFile::tempDirectory());
}

bool writeTempTestFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing file and an empty one both give an empty array, so the tests compare with content that
// is not empty.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The registry is shared by the whole process, so each test empties it when it ends. Exact counts
// below, such as 5 or 8, hold only because a test starts with nothing registered.
class TempFileStore : public testing::Test
{
protected:
    void TearDown() override { TempFile::removeAll(); }
};

} // namespace

TEST_F(TempFileStore, DirectoryIsPrivateAndUnderTmpdir)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    // The environment is put back before the results are asserted, since a failed ASSERT returns
    // at once and would leave TMPDIR pointing into a directory that base deletes.
    const QByteArray saved = qgetenv("TMPDIR");
    // The store path is remembered once made, so it has to be forgotten for a changed TMPDIR to
    // count. The last forget keeps later tests out of base.
    TempFileInternal::forgetStoreDirectory();
    qputenv("TMPDIR", base.path().toUtf8());
    const QString first = store();
    TempFileInternal::forgetStoreDirectory();
    const QString second = store();
    TempFileInternal::forgetStoreDirectory();
    if (saved.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);

    ASSERT_FALSE(first.isEmpty());
    EXPECT_TRUE(first.startsWith(base.path() + "/korvex-")) << first.toStdString();
    EXPECT_NE(first, second);               // never a fixed, shared name
    EXPECT_FALSE(QFileInfo::exists(first)); // forgotten stores were empty and went

    const QFileInfo info(store());
    EXPECT_TRUE(info.isDir());
    EXPECT_FALSE(info.isSymLink());
    EXPECT_EQ(info.permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                   QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
}

TEST_F(TempFileStore, UniqueNamesKeepTheExtension)
{
    // A revision such as #4 is cut off before the extension is taken, the dot in web.assets
    // belongs to a directory and gives none, and of tar.gz only the last part is kept.
    const struct
    {
        const char *depotPath;
        const char *ending;
    } cases[] = {
        {"//depot/a/photo.jpg", ".tmp.jpg"},    {"//depot/a/photo.jpg#4", ".tmp.jpg"},
        {"//depot/web.assets/README", ".tmp"},  {"//depot/a/archive.tar.gz", ".tmp.gz"},
        {"//depot/img/logo.png#3", ".tmp.png"},
    };
    QStringList made;
    for (const auto &c : cases)
    {
        const QString path = TempFile::createUniqueWithExtension(c.depotPath, 0);
        ASSERT_FALSE(path.isEmpty()) << c.depotPath;
        EXPECT_TRUE(path.endsWith(c.ending)) << path.toStdString();
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(u't'));
        EXPECT_EQ(QFileInfo(path).path(), store());
        EXPECT_TRUE(QFileInfo(path).isFile()); // reserved, created exclusively
        EXPECT_FALSE(made.contains(path));
        made.append(path);
    }
    EXPECT_EQ(TempFile::registeredCount(), 5);
    TempFile::removeAll();
    EXPECT_EQ(TempFile::registeredCount(), 0);
    for (const QString &path : made)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
}

// A reserved name holds no file, and none the store hands out twice; a
// file removed through the store is forgotten, so what comes later at its
// path is not the store's to delete.
TEST_F(TempFileStore, ReservedNamesAreUniqueWithoutAFileAndRemovedOnce)
{
    QStringList reserved;
    for (const QString &depotPath : {QStringLiteral("print.png"), QStringLiteral("print.png"),
                                     QStringLiteral("print"), QStringLiteral("//depot/a.jpg#2")})
    {
        const QString path = TempFile::reserveUniqueWithExtension(depotPath, 0);
        ASSERT_FALSE(path.isEmpty());
        EXPECT_EQ(QFileInfo(path).path(), store());
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_FALSE(reserved.contains(path));
        // Nor any name the exclusive creation makes.
        const QString made = TempFile::createUniqueWithExtension(depotPath, 0);
        EXPECT_NE(made, path);
        reserved.append(path);
    }
    EXPECT_TRUE(reserved[0].endsWith(".tmp.png"));
    EXPECT_TRUE(reserved[2].endsWith(".tmp"));
    EXPECT_TRUE(reserved[3].endsWith(".tmp.jpg"));
    // Four reserved names and four created files: a reservation is registered though nothing
    // exists at its path yet.
    EXPECT_EQ(TempFile::registeredCount(), 8);
    // A name the file system cannot hold is none, as its creation fails.
    EXPECT_TRUE(TempFile::reserveUniqueWithExtension("a." + QString(300, u'p'), 0).isEmpty());
    EXPECT_TRUE(TempFile::createUniqueWithExtension("a." + QString(300, u'p'), 0).isEmpty());
    EXPECT_EQ(TempFile::registeredCount(), 8);

    for (const QString &path : reserved)
        ASSERT_TRUE(writeTempTestFile(path, "printed"));
    TempFile::remove(reserved[0]);
    EXPECT_FALSE(QFileInfo::exists(reserved[0]));
    EXPECT_EQ(TempFile::registeredCount(), 7);
    TempFile::remove(reserved[0]); // no longer known: nothing else changes
    EXPECT_EQ(TempFile::registeredCount(), 7);

    // Something else at the forgotten path outlives the end of the work.
    ASSERT_TRUE(writeTempTestFile(reserved[0], "later"));
    TempFile::removeAll();
    EXPECT_EQ(TempFile::registeredCount(), 0);
    EXPECT_EQ(readFile(reserved[0]), QByteArray("later"));
    for (qsizetype i = 1; i < reserved.size(); ++i)
        EXPECT_FALSE(QFileInfo::exists(reserved[i])) << reserved[i].toStdString();
    // removeAll no longer knows this path, so the test deletes its own file.
    QFile::remove(reserved[0]);
}

TEST_F(TempFileStore, MirrorPathsStayInsideTheStore)
{
    // The first argument becomes the top directory and the depot path follows it. A blank, ':' or
    // '"' turns into '_', while dots and '/' stay. An empty first argument adds no level.
    const QString path = TempFile::createMirrorPath("srv", "//depot/My Dir/a:b.png");
    EXPECT_EQ(path, store() + "/srv/depot/My_Dir/a_b.png");
    EXPECT_TRUE(QFileInfo(QFileInfo(path).path()).isDir());
    EXPECT_FALSE(QFileInfo::exists(path)); // the caller writes the file
    EXPECT_EQ(TempFile::createMirrorPath("", "//depot/x\"y.txt"), store() + "/depot/x_y.txt");
    EXPECT_EQ(TempFile::createMirrorPath("vm:127.0.0.1:1666:utf8 x", "//depot/a.png"),
              store() + "/vm_127.0.0.1_1666_utf8_x/depot/a.png");

    // A link inside the store that leads out of it.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(QDir().mkpath(store() + "/srv/depot"));
    ASSERT_TRUE(QFile::link(outside.path(), store() + "/srv/depot/link"));

    // Paths with .. segments, and paths that pass through the link or end on it. The second row
    // would come out at etc/passwd directly below the store, still inside it, and is refused all
    // the same. A refusal gives an empty string, registers nothing and creates nothing in outside.
    const char *hostile[] = {
        "//depot/../../../home/u/x",
        "//depot/a/../../../etc/passwd",
        "//..",
        "//depot/link/f.png",
        "//depot/link",
    };
    const int registered = TempFile::registeredCount();
    for (const char *depotPath : hostile)
        EXPECT_TRUE(TempFile::createMirrorPath("srv", depotPath).isEmpty()) << depotPath;
    EXPECT_TRUE(TempFile::createMirrorPath("../escape", "//depot/a").isEmpty());
    EXPECT_EQ(TempFile::registeredCount(), registered);
    EXPECT_TRUE(QDir(outside.path()).isEmpty());

    // Tidying never follows the link out of the store.
    ASSERT_TRUE(QDir().mkpath(outside.path() + "/emptydir"));
    TempFile::removeAll();
    EXPECT_TRUE(QFileInfo(outside.path() + "/emptydir").isDir());
    QFile::remove(store() + "/srv/depot/link");
}

TEST_F(TempFileStore, SameMirrorTwiceIsRegisteredTwiceAndTidiedAway)
{
    const QString first = TempFile::createMirrorPath("twice", "//depot/d/e/f.bin");
    const QString second = TempFile::createMirrorPath("twice", "//depot/d/e/f.bin");
    ASSERT_FALSE(first.isEmpty());
    // A mirror path follows from its input alone, unlike the unique names, so a second call gives
    // the same path but still adds its own entry.
    EXPECT_EQ(first, second);
    EXPECT_EQ(TempFile::registeredCount(), 2);
    ASSERT_TRUE(writeTempTestFile(first, "content"));

    // The empty directories go when the last handle does. A handle left over from elsewhere would
    // keep the count above 0, so this is asserted before the directories are checked.
    ASSERT_EQ(TempFile::liveHandleCount(), 2); // the registry's only
    TempFile::removeAll();                     // the second unlink fails silently
    EXPECT_FALSE(QFileInfo::exists(first));
    EXPECT_FALSE(QFileInfo::exists(store() + "/twice")); // empty directories went
    EXPECT_TRUE(QFileInfo(store()).isDir());             // the store itself stays

    TempFile again = TempFile::createAt(store() + "/twice/depot/g.bin");
    EXPECT_TRUE(QFileInfo(store() + "/twice/depot").isDir());
}

TEST_F(TempFileStore, DirectoryWithAFileIsKept)
{
    const QString kept = store() + "/keep/sub/file.bin";
    {
        // This handle ends with the block, yet its file stays, and removeAll does not delete it
        // either. The registered handle of the mirror path keeps the count above 0 until then.
        TempFile handle = TempFile::createAt(kept);
        ASSERT_TRUE(writeTempTestFile(handle.path(), "x"));
        ASSERT_FALSE(TempFile::createMirrorPath("gone", "//depot/h/i.png").isEmpty());
    }
    TempFile::removeAll(); // the count reaches 0 here
    EXPECT_TRUE(QFileInfo(kept).isFile());
    EXPECT_FALSE(QFileInfo::exists(store() + "/gone"));
    QFile::remove(kept);
    TempFile::removeDirectoryContents(store());
    EXPECT_FALSE(QFileInfo::exists(store() + "/keep"));
}

TEST_F(TempFileStore, CleanUpNeverLeavesTheStore)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    ASSERT_TRUE(QDir().mkpath(outside.path() + "/empty"));
    ASSERT_TRUE(writeTempTestFile(outside.path() + "/file", "x"));
    TempFile::removeDirectoryContents(outside.path());
    TempFile::removeStaleFiles(outside.path());
    EXPECT_TRUE(QFileInfo(outside.path() + "/empty").isDir());
    EXPECT_TRUE(QFileInfo(outside.path() + "/file").isFile());
}

TEST_F(TempFileStore, LongMirrorPathsAreShortenedAlike)
{
    using TempFileInternal::shortenedPath;
    const QString head = "/s/p/";
    // 5 characters of head, 247 of 'a' and 4 of extension make exactly 256, a length that is still
    // returned unchanged.
    const QString exact = head + QString(256 - head.size() - 4, u'a') + ".txt";
    ASSERT_EQ(exact.size(), 256);
    EXPECT_EQ(shortenedPath(exact, head.size()), exact);

    // 300 characters: excess 44, so a '/' at or after position 52 of the middle.
    const QString middle = QString(60, u'b') + "/" + QString(300 - head.size() - 61 - 4, u'c');
    // 5 + 60 + 1 + 230 + 4 = 300. The slash sits at position 60 of the middle, past 52, so the 60
    // 'b' before it give way to hex digits and everything from the slash on stays. With 8 digits
    // the result has 5 + 8 + 1 + 230 + 4 = 248 characters.
    const QString longPath = head + middle + ".png";
    ASSERT_EQ(longPath.size(), 300);
    const QString shortened = shortenedPath(longPath, head.size());
    EXPECT_TRUE(shortened.startsWith(head));
    EXPECT_TRUE(shortened.endsWith("/" + QString(300 - head.size() - 61 - 4, u'c') + ".png"));
    EXPECT_LT(shortened.size(), longPath.size());
    EXPECT_EQ(shortenedPath(longPath, head.size()), shortened);
    const QString digits =
        shortened.mid(head.size(), shortened.indexOf(u'/', head.size()) - head.size());
    EXPECT_GE(digits.size(), 8);
    bool hex = false;
    // The conversion fails on a character that is not hex and on a value beyond 64 bits, so 16
    // full digits are the most that pass. The path then has 5 + 16 + 1 + 230 + 4 = 256 characters.
    digits.toULongLong(&hex, 16);
    EXPECT_TRUE(hex);

    // No '/' far enough into the middle: kept whole.
    const QString noSlash = head + QString(291, u'd') + ".png";
    EXPECT_EQ(shortenedPath(noSlash, head.size()), noSlash);
    // The only '/' after the head is at position 1 of the middle. Replacing the single 'x' before
    // it could not save the 44 excess characters, so the path keeps its 300.
    const QString earlySlash = head + "x/" + QString(289, u'd') + ".png";
    EXPECT_EQ(shortenedPath(earlySlash, head.size()), earlySlash);

    // Through the store: the same depot path gives the same short path.
    const QString depotPath = "//depot/" + QString(120, u'e') + "/" + QString(120, u'f') + "/" +
                              QString(60, u'g') + "/leaf.png";
    const QString mirror = TempFile::createMirrorPath("long", depotPath);
    ASSERT_FALSE(mirror.isEmpty());
    EXPECT_TRUE(mirror.startsWith(store() + "/long/"));
    EXPECT_TRUE(mirror.endsWith("/leaf.png"));
    EXPECT_LT(mirror.size(), (store() + "/long" + depotPath.mid(1)).size());
    EXPECT_EQ(TempFile::createMirrorPath("long", depotPath), mirror);
}

TEST_F(TempFileStore, OpenChoosesTheFileType)
{
    // For KindText the line ending moves the top hex digit of typeWord: 0, 1 and 2 give 1, 2 and
    // 3, then 3 gives 1 again and 9 gives 0. The unknown kind 42 comes out like KindBinary. Of
    // these rows only KindUnicode with utf16le gets a converter: klingon is not known, and
    // KindUtf16 gets none even with utf16le.
    const struct
    {
        int kind;
        int lineEnding;
        const char *charset;
        int typeWord;
        int contentCharset;
        bool converter;
    } cases[] = {
        {TempFile::KindText, 0, "", 0x1001, 0, false},
        {TempFile::KindText, 1, "", 0x2001, 0, false},
        {TempFile::KindText, 2, "", 0x3001, 0, false},
        {TempFile::KindText, 3, "", 0x1001, 0, false},
        {TempFile::KindText, 9, "", 0x0001, 0, false},
        {TempFile::KindBinary, 0, "", 0x0002, 0, false},
        {TempFile::KindSymlink, 0, "", 0x0002, 0, false},
        {42, 0, "", 0x0002, 0, false},
        {TempFile::KindApple, 0, "", 0x0202, 0, false},
        {TempFile::KindResource, 0, "", 0x0007, 0, false},
        {TempFile::KindUnicode, 0, "utf16le", 0x000C, 13, true},
        {TempFile::KindUnicode, 0, "klingon", 0x000C, 0, false},
        {TempFile::KindUtf16, 0, "utf16le", 0x000E, 0, false},
        {TempFile::KindUtf8, 0, "", 0x000F, 0, false},
    };
    for (const auto &c : cases)
    {
        // The path is taken as given and need not exist, and the handle is not registered, as the
        // count after the loop shows.
        const TempFile handle = TempFile::open("/nowhere/x", c.lineEnding, c.kind, c.charset);
        EXPECT_EQ(handle.typeWord(), c.typeWord) << c.kind << " " << c.lineEnding;
        EXPECT_EQ(handle.contentCharset(), c.contentCharset) << c.kind;
        EXPECT_EQ(handle.converter() != nullptr, c.converter) << c.kind << c.charset;
        EXPECT_EQ(handle.path(), "/nowhere/x");
    }
    EXPECT_EQ(TempFile::registeredCount(), 0);
}

TEST_F(TempFileStore, HandleCountAndAssignment)
{
    const int before = TempFile::liveHandleCount();
    {
        TempFile a = TempFile::createAt(store() + "/count/a");
        TempFile b = TempFile::createAt(store() + "/count/b");
        EXPECT_EQ(TempFile::liveHandleCount(), before + 2);
        // Assignment changes what b refers to without making a handle, so the count stays; the
        // copy constructor below adds one.
        b = a;
        EXPECT_EQ(TempFile::liveHandleCount(), before + 2);
        EXPECT_EQ(b.path(), a.path());
        TempFile c(a);
        EXPECT_EQ(TempFile::liveHandleCount(), before + 3);
    }
    EXPECT_EQ(TempFile::liveHandleCount(), before);
    // Tidying runs when the count drops to 0, which the block above brings about only if no handle
    // was alive before it.
    if (before == 0)
    {
        EXPECT_FALSE(QFileInfo::exists(store() + "/count")); // tidied at zero
    }
}

TEST_F(TempFileStore, CopiesReportTheirOutcome)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("source.bin");
    QByteArray bytes;
    // 7 and 256 share no factor, so the pattern runs through all 256 byte values, zero included,
    // before it repeats.
    for (int i = 0; i < 200000; ++i)
        bytes.append(char(i * 7));
    ASSERT_TRUE(writeTempTestFile(source, bytes));

    const TempFile handle = TempFile::createAt(store() + "/copies/base.bin");
    EXPECT_TRUE(handle.copyFromFile(source));
    EXPECT_EQ(readFile(handle.path()), bytes);
    EXPECT_TRUE(handle.copyToFile(dir.filePath("back.bin")));
    EXPECT_EQ(readFile(dir.filePath("back.bin")), bytes);

    EXPECT_FALSE(handle.copyFromFile(dir.filePath("missing")));
    EXPECT_FALSE(handle.copyToFile(dir.filePath("no/such/dir/x")));
    EXPECT_FALSE(TempFile().copyFromFile(source));
    // The file would outlive its handle, and with it in place the copies directory could not be
    // tidied away.
    QFile::remove(handle.path());
}

namespace
{

// A process id that has just ended (reaped), so no process has it.
pid_t endedProcessId()
{
    const pid_t child = fork();
    // _exit skips the exit handlers and the buffered output inherited from the test process, which
    // would otherwise run or be printed a second time.
    if (child == 0) _exit(0);
    int status = 0;
    // Until it is waited for, the ended child keeps its id as a zombie and would still look like a
    // process.
    waitpid(child, &status, 0);
    return child;
}

// mkdir passes the mode through the umask, so the permissions are set once more to be exact. The
// parent has to exist, and a path that exists already gives false.
bool makeFolder(const QString &path, QFile::Permissions permissions)
{
    return QDir().mkdir(path, permissions) && QFile::setPermissions(path, permissions);
}

const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

// A killed process's store is removed (links inside it as links); what a
// running process, another user or anything else named like a store holds
// is not touched, and nothing is followed out of $TMPDIR.
TEST_F(TempFileStore, LeftoversOfEndedProcessesAloneAreRemoved)
{
    QTemporaryDir base;
    QTemporaryDir outside;
    ASSERT_TRUE(base.isValid() && outside.isValid());
    ASSERT_TRUE(writeTempTestFile(outside.filePath("keep.txt"), "mine"));
    const QString ended = QString::number(endedProcessId());
    const QString running = QString::number(getpid());
    const QString parent = QString::number(getppid());

    enum Kind
    {
        Folder,
        OpenFolder, // mode 0755
        LinkToOutside,
        ForeignFolder, // another owner (only root can make one)
        PlainFile
    };
    // The two rows to be removed have the full form: korvex, the id of an ended process and six
    // characters. The others depart from it in one respect: a living process, open rights, a link,
    // another owner, a plain file, seven characters at the end, a missing part, an id too big for
    // 32 bits or another prefix.
    const struct
    {
        QString name; // in $TMPDIR
        Kind kind;
        bool removed;
    } cases[] = {
        {"korvex-" + ended + "-aB3xYz", Folder, true},
        {"korvex-" + ended + "-Q9w2e1", Folder, true},
        {"korvex-" + running + "-aB3xYz", Folder, false},
        {"korvex-" + parent + "-aB3xYz", Folder, false},
        {"korvex-" + ended + "-open00", OpenFolder, false},
        {"korvex-" + ended + "-link00", LinkToOutside, false},
        {"korvex-" + ended + "-other0", ForeignFolder, false},
        {"korvex-" + ended + "-file00", PlainFile, false},
        {"korvex-" + ended + "-toolong", Folder, false},
        {"korvex-" + ended, Folder, false},
        {"korvex-aB3xYz", Folder, false}, // no process id
        {"korvex-99999999999-aB3xYz", Folder, false},
        {"other-" + ended + "-aB3xYz", Folder, false},
    };
    const bool root = geteuid() == 0;
    for (const auto &c : cases)
    {
        const QString path = base.filePath(c.name);
        switch (c.kind)
        {
        case Folder:
        case ForeignFolder:
            ASSERT_TRUE(makeFolder(path, ownerOnly)) << c.name.toStdString();
            ASSERT_TRUE(QDir().mkpath(path + "/host_1666/depot/a"));
            ASSERT_TRUE(writeTempTestFile(path + "/host_1666/depot/a/t1.tmp.png", "printed"));
            // A link inside goes as a link; its target stays.
            ASSERT_TRUE(QFile::link(outside.path(), path + "/host_1666/out"));
            // Without the write right an ordinary user cannot unlink the entries of this directory
            // until the right is given back, so the removal has to cope with that. The step comes
            // last because the file and the link are made inside first.
            QFile::setPermissions(path + "/host_1666", QFile::ReadOwner | QFile::ExeOwner);
            if (c.kind == ForeignFolder)
            {
                if (!root) continue;
                ASSERT_EQ(chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
            }
            break;
        case OpenFolder:
            ASSERT_TRUE(makeFolder(path, ownerOnly | QFile::ReadGroup | QFile::ExeGroup |
                                             QFile::ReadOther | QFile::ExeOther));
            ASSERT_TRUE(writeTempTestFile(path + "/t1.tmp", "x"));
            break;
        case LinkToOutside:
            ASSERT_TRUE(QFile::link(outside.path(), path));
            break;
        case PlainFile:
            ASSERT_TRUE(writeTempTestFile(path, "x"));
            break;
        }
    }

    const QByteArray saved = qgetenv("TMPDIR");
    qputenv("TMPDIR", base.path().toUtf8());
    const int removed = TempFile::removeLeftoverDirectories();
    if (saved.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", saved);

    EXPECT_EQ(removed, 2);
    for (const auto &c : cases)
    {
        if (c.kind == ForeignFolder && !root) continue;
        SCOPED_TRACE(c.name.toStdString());
        const QFileInfo info(base.filePath(c.name));
        // exists follows a link and is false when the target is gone, so isSymLink is asked too: a
        // link that stayed must not pass for one that was removed.
        EXPECT_EQ(!info.exists() && !info.isSymLink(), c.removed);
    }
    EXPECT_EQ(readFile(outside.filePath("keep.txt")), "mine");
    // Gives the kept folders their write right back so that base can delete them at the end; for
    // the removed ones the call just fails.
    for (const auto &c : cases)
        QFile::setPermissions(base.filePath(c.name) + "/host_1666", ownerOnly);
}

// The store's own name carries the process id, as the clean-up expects.
TEST_F(TempFileStore, TheStoreNameCarriesTheProcessId)
{
    const QString name = QFileInfo(store()).fileName();
    // Ties the naming to the parsing of names: were the two to drift apart, a store could no
    // longer be matched to the process that made it.
    EXPECT_EQ(TempFileInternal::storeDirectoryOwner(name), qint64(getpid())) << name.toStdString();
}

} // namespace tempfile_test

// The temporary file store (tempfile.h).
//
// A handle shares one entry; the entry holds the file record and, for a
// Unicode file, its converter. The file record here carries what the client
// library's file object needs (path, type word, content charset, converter)
// and deletes its file when it is marked so; the content itself is written
// by the callers through their own file objects.

#include "coreutil/tempfile.h"
#include "coreutil/tempfile_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <climits>
#include <limits>

#include "coreutil/charsetmap.h"
#include "coreutil/pathutil.h"
#include "support/charsetcvt.h"
#include "support/platform/filedirs.h"
#include "support/platform/fileio.h"
#include "support/platform/filestatus.h"
#include "support/platform/foldersize.h"
#include "support/platform/process.h"
#include "support/platform/syserror.h"

namespace
{

// Type words of the client library's file objects.
enum : int
{
    TypeTextLocal = 0x0001,
    TypeTextLf = 0x1001,
    TypeTextCr = 0x2001,
    TypeTextCrLf = 0x3001,
    TypeBinary = 0x0002,
    TypeResource = 0x0007,
    TypeApple = 0x0202,
    TypeUnicode = 0x000C,
    TypeUtf16 = 0x000E,
    TypeUtf8 = 0x000F
};

const int charsetUtf8 = 1;
const qsizetype shortPathLength = 256;

struct FileRecord
{
    QString path;
    int typeWord = TypeBinary;
    int contentCharset = 0;
    CharSetCvt *converter = nullptr; // not owned
    bool removeOnDestroy = false;

    ~FileRecord()
    {
        if (removeOnDestroy && !path.isEmpty()) QFile::remove(path);
    }
};

int textTypeWord(int lineEnding)
{
    switch (lineEnding)
    {
    case 0:
    case 3:
        return TypeTextLf;
    case 1:
        return TypeTextCr;
    case 2:
        return TypeTextCrLf;
    default:
        return TypeTextLocal;
    }
}

struct TempStore
{
    std::atomic<int> liveHandles{0};
    // Folders of the store that others keep (keepFolders).
    QStringList keptPrefixes;
    QString directory;
    int directoryError = 0;
    QList<TempFile> registry;
    bool exiting = false;

    ~TempStore()
    {
        // Registered files go while the directory is still known, then the
        // directory itself when nothing is left in it.
        exiting = true;
        QList<TempFile> last;
        last.swap(registry);
        last.clear();
        if (!directory.isEmpty())
        {
            TempFile::removeDirectoryContents(directory);
            QDir().rmdir(directory);
        }
    }
};

TempStore &tempStore()
{
    static TempStore s;
    return s;
}

QSharedPointer<FileRecord> makeFile(int typeWord)
{
    QSharedPointer<FileRecord> file(new FileRecord);
    file->typeWord = typeWord;
    return file;
}

QString systemTempBase()
{
    const QString tmp = qEnvironmentVariable("TMPDIR");
    return tmp.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(tmp);
}

// True when the path lies strictly inside the directory (both cleaned).
bool isInside(const QString &path, const QString &directory)
{
    const QString dir = QDir::cleanPath(directory);
    return QDir::cleanPath(path).startsWith(dir + u'/');
}

bool isInsideOrAt(const QString &path, const QString &directory)
{
    return QDir::cleanPath(path) == QDir::cleanPath(directory) || isInside(path, directory);
}

// True when a symbolic link lies on the way from the directory (excluded)
// down to the path (included).
bool linkOnTheWay(const QString &path, const QString &directory)
{
    QString current = QDir::cleanPath(path);
    const QString top = QDir::cleanPath(directory);
    while (current.size() > top.size())
    {
        if (QFileInfo(current).isSymLink()) return true;
        current = QFileInfo(current).path();
    }
    return false;
}

// A fresh name in the store that no file has, created empty and exclusively
// so that it is never handed out twice.
QString createUniqueFile(const QString &directory, const QString &extension)
{
    const qint64 pid = QCoreApplication::applicationPid();
    const quint64 thread = reinterpret_cast<quintptr>(QThread::currentThreadId()) & 0x7fffffff;
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const quint32 random = QRandomGenerator::system()->generate() & 0x7fffffff;
        QString name = QStringLiteral("t%1t%2t%3.tmp").arg(pid).arg(thread).arg(random);
        if (!extension.isEmpty()) name += u'.' + extension;
        const QString path = directory + u'/' + name;
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return path;
    }
    return QString();
}

// The longest file name the directory's file system takes, asked once per
// directory.
qsizetype longestName(const QString &directory)
{
    static QString asked;
    static qsizetype longest = NAME_MAX;
    if (directory != asked)
    {
        longest = qsizetype(Platform::LongestNameIn(QFile::encodeName(directory).constData()));
        asked = directory;
    }
    return longest;
}

// A name in the store that this process never handed out before, without
// a file: the store directory is this process's own and private (mode
// 0700, a fresh name), so the only names in it are the ones the store made.
// The "n" tells them from the random names createUniqueFile tries.
// Empty when the file system could not hold the name, as the file's
// creation would have failed.
QString reservedUniqueName(const QString &directory, const QString &extension)
{
    static std::atomic<quint64> next{0};
    const qint64 pid = QCoreApplication::applicationPid();
    const quint64 thread = reinterpret_cast<quintptr>(QThread::currentThreadId()) & 0x7fffffff;
    QString name = QStringLiteral("t%1t%2n%3.tmp").arg(pid).arg(thread).arg(++next);
    if (!extension.isEmpty()) name += u'.' + extension;
    const QString path = directory + u'/' + name;
    if (QFile::encodeName(name).size() > longestName(directory) ||
        QFile::encodeName(path).size() >= PATH_MAX)
        return QString();
    return path;
}

// The extension of a depot path's file part, up to a revision's "#".
QString depotExtension(const QString &depotPath)
{
    const qsizetype dot = extensionDotIndex(depotPath, u'/');
    if (dot < 0) return QString();
    const qsizetype hash = depotPath.lastIndexOf(u'#');
    return hash > dot ? depotPath.mid(dot + 1, hash - dot - 1) : depotPath.mid(dot + 1);
}

bool copyBytes(const QString &from, const QString &to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return false;
    QFile target(to);
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    char block[65536];
    for (;;)
    {
        const qint64 n = source.read(block, sizeof block);
        if (n < 0) return false;
        if (n == 0) break;
        if (target.write(block, n) != n) return false;
    }
    if (!target.flush()) return false;
    target.close();
    if (target.error() != QFileDevice::NoError) return false;
    // Permission code 1: readable and writable for the owner.
    return target.setPermissions(target.permissions() | QFileDevice::ReadOwner |
                                 QFileDevice::WriteOwner);
}

} // namespace

struct TempFileEntry
{
    QSharedPointer<FileRecord> file;
    QSharedPointer<CharSetCvt> converter;

    ~TempFileEntry()
    {
        converter.reset(); // the file only borrows it
        file.reset();
    }
};

TempFile::TempFile()
{
    ++tempStore().liveHandles;
}

TempFile::TempFile(QSharedPointer<TempFileEntry> e) : entry(std::move(e))
{
    ++tempStore().liveHandles;
}

TempFile::TempFile(const TempFile &other) : entry(other.entry)
{
    ++tempStore().liveHandles;
}

TempFile &TempFile::operator=(const TempFile &other)
{
    entry = other.entry;
    return *this;
}

TempFile::~TempFile()
{
    TempStore &s = tempStore();
    if (--s.liveHandles == 0 && !s.exiting) removeDirectoryContents(s.directory);
}

bool TempFile::isNull() const
{
    return !entry || !entry->file;
}

QString TempFile::path() const
{
    return isNull() ? QString() : entry->file->path;
}

int TempFile::typeWord() const
{
    return isNull() ? 0 : entry->file->typeWord;
}

int TempFile::contentCharset() const
{
    return isNull() ? 0 : entry->file->contentCharset;
}

CharSetCvt *TempFile::converter() const
{
    return entry ? entry->converter.data() : nullptr;
}

int TempFile::liveHandleCount()
{
    return tempStore().liveHandles.load();
}

int TempFile::registeredCount()
{
    return static_cast<int>(tempStore().registry.size());
}

TempFile TempFile::open(const QString &path, int lineEnding, int kind, const QString &charsetName)
{
    int type = TypeBinary;
    int charset = -1; // unchanged
    int converterSource = 0;
    switch (kind)
    {
    case KindText:
        type = textTypeWord(lineEnding);
        break;
    case KindApple:
        type = TypeApple;
        break;
    case KindResource:
        type = TypeResource;
        break;
    case KindUnicode:
        type = TypeUnicode;
        converterSource = charset = CharSetMap::lookup(charsetName).charSet;
        break;
    case KindUtf16:
        type = TypeUtf16;
        charset = 0;
        break;
    case KindUtf8:
        type = TypeUtf8;
        charset = 0;
        break;
    default:
        break;
    }

    QSharedPointer<FileRecord> file = makeFile(type);
    if (charset >= 0) file->contentCharset = charset;
    file->path = path;

    QSharedPointer<CharSetCvt> converter;
    if (kind == KindUnicode && converterSource != 0)
        converter.reset(CharSetCvt::CreateConverter(converterSource, charsetUtf8));
    file->converter = converter.data();

    auto e = QSharedPointer<TempFileEntry>::create();
    e->file = file;
    e->converter = converter;
    return TempFile(e);
}

TempFile TempFile::createAt(const QString &path)
{
    QSharedPointer<FileRecord> file = makeFile(TypeBinary);
    QDir().mkpath(QFileInfo(path).path()); // a failure shows when the file is written
    file->path = path;
    auto e = QSharedPointer<TempFileEntry>::create();
    e->file = file;
    return TempFile(e);
}

void TempFile::registerFile(const QString &path, int lineEnding)
{
    QSharedPointer<FileRecord> file = makeFile(textTypeWord(lineEnding));
    file->removeOnDestroy = true;
    file->path = path;
    auto e = QSharedPointer<TempFileEntry>::create();
    e->file = file;
    tempStore().registry.append(TempFile(e));
}

QString TempFile::createUniqueWithExtension(const QString &depotPath, int lineEnding)
{
    const QString directory = tempDirectory();
    if (directory.isEmpty()) return QString();
    const QString path =
        createUniqueFile(QDir::fromNativeSeparators(directory), depotExtension(depotPath));
    if (path.isEmpty()) return QString();
    registerFile(path, lineEnding);
    return path;
}

QString TempFile::reserveUniqueWithExtension(const QString &depotPath, int lineEnding)
{
    const QString directory = tempDirectory();
    if (directory.isEmpty()) return QString();
    const QString path =
        reservedUniqueName(QDir::fromNativeSeparators(directory), depotExtension(depotPath));
    if (path.isEmpty()) return QString();
    registerFile(path, lineEnding);
    return path;
}

QString TempFile::createMirrorPath(const QString &prefix, const QString &depotPath)
{
    const QString directory = QDir::fromNativeSeparators(tempDirectory());
    if (directory.isEmpty()) return QString();

    QString relative = prefix + depotPath.mid(1);
    relative.replace(u'/', nativeSeparator());
    relative.replace(u':', u'_');
    relative.replace(u'"', u'_');
    relative.replace(u' ', u'_');
    // A server-sent path must not climb out of the store.
    const QStringList components = QDir::fromNativeSeparators(relative).split(u'/');
    if (components.contains(QStringLiteral("..")) || relative.contains(QChar(0))) return QString();
    relative = QDir::cleanPath(QDir::fromNativeSeparators(relative));
    while (relative.startsWith(u'/')) // always below the store, never at the root
        relative.remove(0, 1);

    QString full = directory + u'/' + relative;
    full = TempFileInternal::shortenedPath(full, directory.size() + prefix.size() + 2);
    full = QFileInfo(full).filePath();

    // The folder as the prefix's characters were mapped above ("host:1666"
    // lies in "host_1666").
    QString folder = QDir::fromNativeSeparators(prefix);
    folder.replace(u':', u'_');
    folder.replace(u'"', u'_');
    folder.replace(u' ', u'_');
    const QString withinPrefix = folder.isEmpty() ? directory : directory + u'/' + folder;
    if (!isInside(full, directory) || !isInsideOrAt(QFileInfo(full).path(), withinPrefix) ||
        linkOnTheWay(full, directory))
        return QString();

    TempFile handle = createAt(full);
    tempStore().registry.append(handle);
    return handle.path();
}

void TempFile::removeAll()
{
    TempStore &s = tempStore();
    {
        const QList<TempFile> registered = s.registry;
        for (const TempFile &handle : registered)
        {
            const TempFile copy = handle;
            if (copy.isNull() || copy.path().isEmpty()) continue;
            QFile::remove(copy.path());
            // Gone now: the record's end does not unlink it a second time.
            copy.entry->file->removeOnDestroy = false;
        }
    }
    s.registry.clear();
}

void TempFile::remove(const QString &path)
{
    if (path.isEmpty()) return;
    QFile::remove(path);
    QList<TempFile> &registry = tempStore().registry;
    // Files end about in the order they were made: the search is short.
    for (qsizetype i = 0; i < registry.size(); ++i)
    {
        const TempFile &handle = registry.at(i);
        if (handle.isNull() || handle.entry->file->path != path) continue;
        handle.entry->file->removeOnDestroy = false;
        // Taken out before its handle ends: the last handle's end tidies
        // the store, which must find the registry as it will stay.
        const TempFile last = registry.takeAt(i);
        (void)last;
        return;
    }
}

bool TempFile::copyFromFile(const QString &path) const
{
    if (isNull()) return false;
    return copyBytes(path, entry->file->path);
}

bool TempFile::copyToFile(const QString &path) const
{
    if (isNull()) return false;
    return copyBytes(entry->file->path, path);
}

QString TempFile::tempDirectory()
{
    TempStore &s = tempStore();
    if (!s.directory.isEmpty()) return s.directory;
    const QString base = systemTempBase();
    QDir().mkpath(base);
    // Mode 0700, a fresh unpredictable name; the pid in it lets a later
    // process tell a leftover from a directory in use. Made here rather
    // than by a library class so that a refusal keeps the system's reason.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        QString name = QStringLiteral("/korvex-%1-").arg(QCoreApplication::applicationPid());
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::system()->bounded(62)]);
        const QString path = base + name;
        if (Platform::MakeNewPrivateDirectory(QFile::encodeName(path).constData()) == 0)
        {
            s.directoryError = 0;
            s.directory = QDir::toNativeSeparators(path);
            removeStaleFiles(s.directory);
            return s.directory;
        }
        s.directoryError = Platform::LastError();
        if (!Platform::IsExists(s.directoryError)) break;
    }
    return QString();
}

void TempFile::forgetDirectoryIfGone()
{
    TempStore &s = tempStore();
    if (s.directory.isEmpty()) return;
    const QFileInfo info(s.directory);
    if (info.isDir() && !info.isSymLink()) return;
    s.directory.clear();
}

QString TempFile::baseDirectory()
{
    return QDir::toNativeSeparators(systemTempBase());
}

int TempFile::directoryErrorCode()
{
    return tempStore().directoryError;
}

bool TempFile::checkWritable(int *errorCode)
{
    *errorCode = 0;
    const QString directory = tempDirectory();
    if (directory.isEmpty())
    {
        *errorCode = directoryErrorCode();
        return false;
    }
    // A few blocks, so that a file system with no room left at all shows.
    static const char block[4096] = {};
    const QString path =
        reservedUniqueName(QDir::fromNativeSeparators(directory), QStringLiteral("probe"));
    if (path.isEmpty()) return true;
    const QByteArray name = QFile::encodeName(path);
    Platform::OpenRequest request;
    request.access = 1;
    request.create = true;
    request.exclusive = true;
    const int fd = Platform::OpenFile(name.constData(), request);
    if (fd < 0)
    {
        *errorCode = Platform::LastError();
        return false;
    }
    bool written = true;
    for (int i = 0; i < 4 && written; ++i)
    {
        const qint64 count = Platform::WriteFile(fd, block, sizeof block);
        written = count == qint64(sizeof block);
        // A short write is the file system running out of room.
        if (!written) *errorCode = count < 0 ? Platform::LastError() : Platform::FileNoSpaceCode();
    }
    if (Platform::CloseFile(fd) != 0 && written)
    {
        written = false;
        *errorCode = Platform::LastError();
    }
    QFile::remove(path);
    return written;
}

void TempFile::keepFolders(const QString &prefix)
{
    TempStore &s = tempStore();
    if (!s.keptPrefixes.contains(prefix)) s.keptPrefixes << prefix;
}

int TempFile::removeLeftoverDirectories(qint64 *bytes)
{
    if (bytes) *bytes = 0;
    const QString base = systemTempBase();
    const qint64 self = QCoreApplication::applicationPid();
    // Links are listed (and refused below by name alone), never entered.
    const QStringList names = QDir(base).entryList(
        QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    int removed = 0;
    for (const QString &name : names)
    {
        const qint64 owner = TempFileInternal::storeDirectoryOwner(name);
        if (owner == 0 || owner == self || Platform::ProcessExists(int(owner))) continue;
        const QByteArray path = QFile::encodeName(base + u'/' + name);
        std::string failedPath;
        bool failedDirectory = false;
        const long long held = Platform::FolderBytes(path.constData());
        // The platform call checks owner and mode on what it opened, so a
        // name swapped for a link or another user's folder is left alone.
        if (Platform::RemovePrivateTree(path.constData(), &failedPath, &failedDirectory) == 0)
        {
            ++removed;
            if (bytes && held > 0) *bytes += held;
        }
    }
    return removed;
}

void TempFile::removeStaleFiles(const QString &directory)
{
    const QString storeDirectory = tempStore().directory;
    if (directory.isEmpty() || storeDirectory.isEmpty() || !isInsideOrAt(directory, storeDirectory))
        return;
    QDir dir(directory);
    // Links are deleted as links; their targets are never touched.
    for (const QString &name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted))
        QFile::remove(directory + nativeSeparator() + name);
    for (const QString &name : dir.entryList(
             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted))
        removeStaleFiles(directory + nativeSeparator() + name);
}

void TempFile::removeDirectoryContents(const QString &directory)
{
    const QString storeDirectory = tempStore().directory;
    if (directory.isEmpty() || storeDirectory.isEmpty() || !isInsideOrAt(directory, storeDirectory))
        return;
    QDir dir(directory);
    const bool atTop = QDir(directory) == QDir(storeDirectory);
    for (const QString &name : dir.entryList(
             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted))
    {
        bool kept = false;
        for (const QString &prefix : tempStore().keptPrefixes)
            kept = kept || (atTop && name.startsWith(prefix));
        if (kept) continue;
        const QString sub = directory + nativeSeparator() + name;
        removeDirectoryContents(sub);
        dir.rmdir(name); // only when empty; the store directory itself stays
    }
}

namespace TempFileInternal
{

QString shortenedPath(const QString &path, qsizetype headLength)
{
    if (path.size() <= shortPathLength) return path;
    const qsizetype excess = path.size() - shortPathLength;
    if (headLength < 0 || headLength > path.size()) return path;
    const QString head = path.left(headLength);
    const QString suffix = QFileInfo(path).suffix();
    const qsizetype middleLength = path.size() - headLength - suffix.size();
    if (middleLength < 0) return path;
    const QString middle = path.mid(headLength, middleLength);
    if (middle.size() < excess + 8) return path;
    const qsizetype slash = middle.indexOf(u'/', excess + 8);
    if (slash < 0) return path;
    const size_t hash = qHash(middle.left(slash), size_t(0));
    const QString digits = QString::number(quint64(hash), 16).rightJustified(8, u'0');
    return head + digits + middle.mid(slash) + suffix;
}

qint64 storeDirectoryOwner(const QString &name)
{
    static const QRegularExpression pattern(
        QStringLiteral("^korvex-([1-9][0-9]{0,9})-[A-Za-z0-9]{6}$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch()) return 0;
    bool ok = false;
    const qint64 pid = match.captured(1).toLongLong(&ok);
    return ok && pid <= std::numeric_limits<int>::max() ? pid : 0;
}

void forgetStoreDirectory()
{
    TempStore &s = tempStore();
    if (!s.directory.isEmpty())
    {
        TempFile::removeDirectoryContents(s.directory);
        QDir().rmdir(s.directory);
    }
    s.directory.clear();
}

} // namespace TempFileInternal

// The process-wide store of the framework's temporary files.
//
// Files printed from the server and copies made for merging live in one
// private directory of this process under $TMPDIR (else /tmp), created with
// mode 0700 under an unpredictable name that carries the process id
// ("korvex-<pid>-XXXXXX"), so that the directory of a process that was
// killed can be told from one in use and removed later. The store hands out TempFile
// handles, keeps a registry of the files removeAll deletes, and tidies the
// empty sub-directories of its directory whenever the last handle goes. It
// names files and creates directories; callers write the content.
//
// Mirror paths are built from depot paths a server sent, so they are held
// inside the store: a ".." component, a symbolic link on the way or a result
// outside the store directory gives an empty path. Clean-up never leaves the
// store directory and never follows a link. Not thread-safe: the daemon uses
// the store from its main thread only.

#pragma once

#include <QSharedPointer>
#include <QString>

class CharSetCvt;
struct TempFileEntry;

class TempFile
{
public:
    // File kinds in the object model's numbering.
    enum Kind
    {
        KindText = 1,
        KindBinary = 2,
        KindSymlink = 3,
        KindApple = 4,
        KindResource = 5,
        KindUnicode = 6,
        KindUtf16 = 7,
        KindUtf8 = 8
    };

    TempFile();
    TempFile(const TempFile &other);
    TempFile &operator=(const TempFile &other);
    ~TempFile();

    // A handle for a file (existing or not) at the path, of the kind's file
    // type; kind 6 reads its charset from the charset name and converts it
    // to UTF-8. Not registered; the file is never deleted by the store.
    static TempFile open(const QString &path, int lineEnding, int kind, const QString &charsetName);
    // A handle for a new binary file at the path; its directory is created.
    // Not registered.
    static TempFile createAt(const QString &path);
    // The path of a new, empty, exclusively created file in the store that
    // carries the depot file's extension ("t...t...t....tmp.png"); registered.
    // Empty when no file could be made.
    static QString createUniqueWithExtension(const QString &depotPath, int lineEnding);
    // The same kind of path, registered, but no file is made: the name is one
    // the store never gave before in a directory only this process writes
    // to, so it is unique without a file to hold it. For a caller that
    // creates the file itself. Empty when the name would be too long for
    // the file system, as the file's creation would fail.
    static QString reserveUniqueWithExtension(const QString &depotPath, int lineEnding);
    // The path that mirrors the depot path under the store directory and the
    // prefix (':', '"' and ' ' become '_', long paths are shortened by a
    // hash); registered. Empty when the store is unavailable or the depot
    // path would leave the store.
    static QString createMirrorPath(const QString &prefix, const QString &depotPath);
    // Deletes every registered file and empties the registry.
    static void removeAll();
    // Deletes the file at the path now; a registered one is forgotten, so
    // removeAll does not ask for it again.
    static void remove(const QString &path);

    // Copy the file at the path into this handle's file, or this handle's
    // file to the path. False when the handle has no file or a step failed.
    bool copyFromFile(const QString &path) const;
    bool copyToFile(const QString &path) const;

    // The store directory (native separators), created on first use; empty
    // when no private directory could be made (the next call tries again).
    static QString tempDirectory();
    // Forgets the store directory when it is no longer a directory (a
    // cleaner removed it, or a link took its name), so that the next use
    // makes a new private one instead of writing where it stood.
    static void forgetDirectoryIfGone();
    // The folder the store directory is made in: $TMPDIR, else /tmp.
    static QString baseDirectory();
    // The system's error code of the last failed try to make the store
    // directory; 0 once one was made.
    static int directoryErrorCode();
    // Makes the store directory and a small file in it (written, then
    // removed): false with the system's error code when either fails, so
    // that a folder the process cannot write to is found before any work.
    static bool checkWritable(int *errorCode);
    // Removes the store directories that processes of this user left under
    // $TMPDIR when they ended without tidying up (killed, or a crash): only
    // real directories (never a link), owned by the user and private to it,
    // named for a process id that no longer exists. Anything else there,
    // another user's or a running process's, stays. Returns how many went;
    // *bytes, when given, receives what they held together.
    static int removeLeftoverDirectories(qint64 *bytes = nullptr);
    // Deletes the files, at any depth, of a directory inside the store.
    static void removeStaleFiles(const QString &directory);
    // Removes the empty sub-directories, at any depth, of a directory inside
    // the store; the directory itself stays.
    static void removeDirectoryContents(const QString &directory);
    // The folders directly in the store directory whose names start with
    // prefix belong to someone else (a helper process's own folder), who
    // removes them: the tidying of empty folders leaves them alone. They
    // still go with the store directory at the end.
    static void keepFolders(const QString &prefix);

    // What the handle stands for (an empty path for an empty handle).
    bool isNull() const;
    QString path() const;
    // The client library's file type word and content charset id.
    int typeWord() const;
    int contentCharset() const;
    // The content converter of a Unicode file (to UTF-8), or null.
    CharSetCvt *converter() const;

    static int liveHandleCount();
    static int registeredCount();

private:
    TempFile(QSharedPointer<TempFileEntry> entry);
    // Registers a file of the store's own that removeAll deletes.
    static void registerFile(const QString &path, int lineEnding);

    QSharedPointer<TempFileEntry> entry;
};

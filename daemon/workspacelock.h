// WorkspaceLock: at most one daemon per server and workspace on this
// machine. Two daemons on one workspace would print, render and store the
// same files twice and write the counter over each other, so a daemon takes
// an exclusive lock on a file of its settings folder named for both before
// anything talks to the server; a second one finds it held and ends. One
// server may be reached by several addresses (127.0.0.1:1666 and
// localhost:1666), so once the server has said who it is (its "info"
// answer), the daemon also takes a lock named by that identity. The file
// holds the holder's process id, which the refusal names.
//
// The lock is an open-file-description lock (support/platform/filelocks.h)
// on a close-on-exec descriptor: it lasts while the object (the daemon's
// process) lives, whatever way it ends, and no render worker or converter
// inherits it. The file itself stays; a stale one holds no lock. Only a
// regular file of the daemon's user is a lock file (coreutil/ownfile.h):
// anything else put at its name would switch the rule off, so it is
// refused, never followed or waited on.

#pragma once

#include <QString>

class WorkspaceLock
{
public:
    enum Outcome
    {
        Taken,
        // Another process holds it: holder() names it when its file says.
        HeldByAnother,
        // Something other than a lock file is at its name: found() says
        // what.
        Planted,
        // The file could not be opened or locked: reason() says why.
        Failed
    };

    WorkspaceLock() = default;
    // Gives the lock up.
    ~WorkspaceLock();
    WorkspaceLock(const WorkspaceLock &) = delete;
    WorkspaceLock &operator=(const WorkspaceLock &) = delete;

    // The file's name in the settings folder: the workspace and the
    // address as configured, percent-encoded so that any text makes one
    // name of its own (a long pair by its SHA-256 instead).
    static QString fileName(const QString &port, const QString &client);
    // The same for the server's own identity (the address or id it
    // reports); no address's name is ever one of these.
    static QString identityFileName(const QString &identity, const QString &client);

    // Takes the lock of that file in folder and writes this process's id
    // into it.
    Outcome take(const QString &folder, const QString &port, const QString &client);
    // The same for a file of any name.
    Outcome takeFile(const QString &folder, const QString &name);
    // Gives the lock up before the object ends (a check that holds it for
    // its own run only).
    void release();

    QString path() const { return lockPath; }
    // The holder's process id as its file gives it; 0 when unknown.
    qint64 holder() const { return holderId; }
    // What is at the path when Planted ("a FIFO", "a file of user nobody").
    QString found() const { return foundText; }
    // Why it Failed, in the system's words.
    QString reason() const { return reasonText; }
    // The system's error code of a failure.
    int errorCode() const { return code; }

    // The console's line when HeldByAnother, naming the workspace, the
    // server as given (which may say more than its address), the holder
    // and the file.
    QString refusal(const QString &client, const QString &server) const;
    // The console's line when Planted.
    QString plantedRefusal(const QString &client) const;

private:
    int fd = -1;
    QString lockPath;
    qint64 holderId = 0;
    QString foundText;
    QString reasonText;
    int code = 0;
};

// WorkspaceLock: at most one daemon per server address and workspace on this
// machine. Two daemons on one workspace would print, render and store the
// same files twice and write the counter over each other, so a daemon takes
// an exclusive lock on a file of its settings folder named for both before
// anything talks to the server; a second one finds it held and ends. The
// file holds the holder's process id, which the refusal names.
//
// The lock is an open-file-description lock (support/platform/filelocks.h)
// on a close-on-exec descriptor: it lasts while the daemon's process runs,
// whatever way it ends, and no render worker or converter inherits it. The
// file itself stays; a stale one holds no lock.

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
        // The file could not be opened or locked: errorCode() says why.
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

    // Takes the lock of that file in folder and writes this process's id
    // into it.
    Outcome take(const QString &folder, const QString &port, const QString &client);

    QString path() const { return lockPath; }
    // The holder's process id as its file gives it; 0 when unknown.
    qint64 holder() const { return holderId; }
    // The system's error code of a failure.
    int errorCode() const { return code; }

private:
    int fd = -1;
    QString lockPath;
    qint64 holderId = 0;
    int code = 0;
};

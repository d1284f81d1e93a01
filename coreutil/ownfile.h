// OwnFile: opening the files a program keeps at paths of its own (the
// daemon's log and its lock files). Whatever else someone put at such a
// path is never used in its place: a symbolic link is not followed, a FIFO
// or a device is not waited on, and a folder, a socket or another user's
// file is refused; the caller learns what is there, in words an
// administrator can act on. The platform's OpenOwnFile does the open.

#pragma once

#include <QString>

#include "support/platform/fileio.h"

namespace OwnFile
{

// Opens (or with request.create makes) the regular file of the effective
// user at path: the close-on-exec descriptor, or -1. *found (may be null)
// gets the verdict; *reason (may be null) why it failed: what is there
// ("it is a FIFO, not a regular file of user duvadad") or the system's
// words; *what (may be null) what is there in place of such a file (as
// whatIsThere says it).
int open(const QString &path, const Platform::OpenRequest &request,
         Platform::OwnFileOpen *found = nullptr, QString *reason = nullptr,
         QString *what = nullptr);

// What a verdict other than Opened or Failed found, as "a FIFO", "a
// folder", "a symbolic link", "a file of user nobody".
QString whatIsThere(Platform::OwnFileOpen found, unsigned owner);

// The effective user's login name (its id when it has none).
QString userName();

} // namespace OwnFile

// Internals of the temporary file store (tempfile.h) shared with its tests.
//
// This _p.h holds internals that tests reach, not the private class of a
// public one (that kind is support/error_p.h); the store's code and its
// tests include it, nothing else does.

#pragma once

#include <QString>

namespace TempFileInternal
{

// The path shortened to about 256 characters by hashing part of its middle,
// keeping the first headLength characters and the suffix.
QString shortenedPath(const QString &path, qsizetype headLength);

// The process id a store directory's name carries ("korvex-<pid>-XXXXXX"),
// or 0 when the name is not one of a store directory.
qint64 storeDirectoryOwner(const QString &name);

// Removes the store directory when it is empty and forgets it, so that the
// next use makes a new one (under the then current $TMPDIR).
void forgetStoreDirectory();

} // namespace TempFileInternal

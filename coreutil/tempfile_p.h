// Internals of the temporary file store shared with its tests.

#pragma once

#include <QString>

namespace TempFileInternal
{

// The path shortened to about 256 characters by hashing part of its middle,
// keeping the first headLength characters and the suffix.
QString shortenedPath(const QString &path, qsizetype headLength);

// Removes the store directory when it is empty and forgets it, so that the
// next use makes a new one (under the then current $TMPDIR).
void forgetStoreDirectory();

} // namespace TempFileInternal

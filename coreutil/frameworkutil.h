// Small services of the framework: the display text of a byte count, and the
// paths and file facts it takes from the operating system (local path
// normalisation, the program's folder and the programs installed beside it,
// a file's type description, whether a file's content is present locally).

#pragma once

#include <QString>

#include "coreutil/pathutil.h"

// "%1 Bytes" below 1024, else "%1 KB", "MB", "GB" or "TB" with one decimal;
// empty for a negative size.
QString formatByteSize(double size);

// Lower-cases a drive letter ("C:" becomes "c:") and turns '/' into the
// native separator.
QString normalizeLocalPath(const QString &path, QChar separator = nativeSeparator());

// The folder of the running program, with '/' separators.
QString applicationDirPath();
// The parallel-transfer helper beside the program, absolute, or empty when
// it is not installed.
QString parallelHelperPath();
// The personal server program beside the program (not checked to exist).
QString personalServerPath();

// The file's type description from the MIME database ("PNG image"), or empty
// for an empty path, a path of 1024 or more characters or a missing file.
QString shellFileTypeName(const QString &path);
// False when the file's status cannot be read; true otherwise, and for an
// empty path or one of 1024 or more characters. Local file systems here
// keep no content only in remote storage.
bool isLocallyAvailable(const QString &path);

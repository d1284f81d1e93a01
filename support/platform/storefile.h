// Whole-file reads and private, atomic replacement of small settings files
// (the registry store's files).
//
// A replacement is written to a new file created exclusively beside the
// target with mode 0600 under an unpredictable name, flushed to disk and
// renamed over the target, so readers see either the old or the new
// content and never a half-written file.  Every call returns 0 on success
// and -1 on failure with errno describing it, so the caller can record the
// system's text right after the call.

#pragma once

#include "support/strbuf.h"

namespace Platform
{

// The whole content of the file at path.
int ReadWholeFile(const char *path, StrBuf &content);

// Creates the directories leading to path (mode 0700) that are missing.
int MakeParentDirectories(const char *path);

// Replaces (or creates) the file at path with the given bytes, mode 0600.
// On failure the target is untouched and no temporary file is left.
int ReplaceFilePrivately(const char *path, const char *data, unsigned length);

// Replaces (or creates) the file at path with the given bytes, readable by
// everyone (mode 0644, whatever the umask), for files that other programs
// read while it runs (a status file). Not flushed to disk: a reader needs a
// whole file, not a durable one. On failure the target is untouched and no
// temporary file is left.
int ReplaceFileReadable(const char *path, const char *data, unsigned length);

// Whether an errno value means "no such file" (ENOENT, ENOTDIR).
bool IsMissingFileError(int code);

// EINVAL, for refusals of arguments the file format cannot hold.
int InvalidArgumentCode();

} // namespace Platform

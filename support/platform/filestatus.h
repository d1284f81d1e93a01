// Status, times, permissions, renaming and deleting of files named by path,
// under the path operations of the file objects (FileIO).
//
// stat/lstat, utimensat, chmod, rename(2) and unlink.  Every call returns 0
// on success and -1 on failure with errno describing the failure, so the
// caller can record the system's text right after the call.  Paths are
// NUL-terminated byte strings, handed to the system unchanged.

#pragma once

#include <cstdint>

namespace Platform
{

enum class FileKind
{
    Regular,
    Directory,
    Symlink, // only from StatLinkPath
    Other    // devices, pipes, sockets
};

struct FileStatus
{
    FileKind kind = FileKind::Other;
    unsigned mode = 0; // permission bits, 07777
    int64_t size = 0;
    int64_t modSeconds = 0;
    int32_t modNanoseconds = 0;
    int64_t accessSeconds = 0;
    int32_t accessNanoseconds = 0;
    int64_t changeSeconds = 0;
    unsigned owner = 0; // user id
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t linkCount = 0;
};

// The status of what path names, following symbolic links.
int StatPath(const char *path, FileStatus *st);

// The status of the entry itself: a symbolic link is reported as one.
int StatLinkPath(const char *path, FileStatus *st);

// The status of an open file (fstat): with StatPath, whether a path still
// names the file a descriptor holds (device and inode).
int StatDescriptor(int fd, FileStatus *st);

// Gives the file (a link's target) this modification time; the access time
// stays as it is.
int SetModificationTime(const char *path, int64_t seconds, int32_t nanoseconds);

// Sets the permission bits (07777) of the file.  A symbolic link is left
// alone and counts as done: a link has no mode of its own, and its target
// is not what the caller named.
int SetPermissions(const char *path, unsigned mode);

// The process's file-creation mask, read once per process (reading it means
// setting it, so it is read before any thread could create a file under a
// changed mask and never again).
unsigned ProcessUmask();

// rename(2): an existing target file is replaced atomically, and a rename
// within one file system never leaves the target missing.
int RenamePath(const char *from, const char *to);

// The fallback for a rename between file systems: a regular file is copied
// (with its permission bits and times) to a new, exclusively created name
// beside the target, which then replaces the target with rename(2); a
// symbolic link is made again there.  The source is removed only after the
// target is in place; on failure the target is untouched and the source
// stays.  Anything else (a directory) fails with the cross-device error.
int MoveAcrossFileSystems(const char *from, const char *to);

// Removes a file or symbolic link (never a directory).
int RemoveFile(const char *path);

// Error classes that callers above this layer decide on.
bool IsCrossDevice(int code); // EXDEV
bool IsBusy(int code);        // EBUSY, ETXTBSY: may pass when retried
bool IsExists(int code);      // EEXIST
bool IsMissing(int code);     // ENOENT, ENOTDIR

// Sets errno to EINVAL, for a value the caller refuses itself.
void SetInvalidArgumentError();

// Sleeps the calling thread, continuing after signals.
void PauseMilliseconds(int ms);

} // namespace Platform

// Descriptor-level file I/O under the handle layer of the file classes:
// open(2) with the flags the handle layer asks for, read, write, seek,
// truncate and close, sizes, the standard descriptors, and the private
// temporary folder.  Calls return -1 on failure with errno describing it,
// so the caller records the system's text right after the call.

#pragma once

#include <cstdint>

class StrBuf;

namespace Platform
{

// What an open asks for; the access is 0 read, 1 write, 2 read and write.
struct OpenRequest
{
    int access = 0;
    bool create = false;
    bool truncate = false;
    bool exclusive = false; // with create: fail when anything is there, links included
    bool append = false;
    bool noFollow = false; // a symbolic link as the final component fails the open
    unsigned mode = 0600;  // creation mode; the process umask still applies
};

// A new close-on-exec descriptor, or -1.
int OpenFile(const char *path, const OpenRequest &request);

// One read (continued after signals): the count, 0 at end, or -1.
int64_t ReadFile(int fd, void *buf, int64_t len);

// One write (continued after signals): the count written, or -1.
int64_t WriteFile(int fd, const void *buf, int64_t len);

// Moves the file offset; whence 0 from the start, 1 from here, 2 from the
// end.  The new offset, or -1.
int64_t SeekFile(int fd, int64_t offset, int whence);

int TruncateFile(int fd, int64_t length);
int TruncatePath(const char *path, int64_t length);
int CloseFile(int fd);

// The size of an open file or of the file a path names (following links),
// or -1.
int64_t DescriptorSize(int fd);
int64_t PathSize(const char *path);

// Whether anything (a link included) has this name.
bool PathEntryExists(const char *path);

// What OpenRegularFile found at a path.
enum class RegularFileOpen
{
    Opened,       // a regular file, now open
    Missing,      // nothing has this name
    SymbolicLink, // the name is a symbolic link, not followed
    NotRegular,   // a directory, FIFO, device or socket
    Failed        // any other failure (errno tells)
};

// Opens a file for reading only when it is a regular file: a final
// symbolic link is never followed, and the open never waits on a FIFO or a
// device (it does not block, and the descriptor is kept only once the
// opened file is known to be regular).  *fd gets the close-on-exec
// descriptor, in blocking mode, or -1.
RegularFileOpen OpenRegularFile(const char *path, int *fd);

// What OpenOwnFile found at a path.
enum class OwnFileOpen
{
    Opened,       // a regular file of the effective user, now open
    SymbolicLink, // not followed
    Directory,
    Fifo,
    Socket,
    Device,
    OtherOwner, // a regular file of another user
    Failed      // any other failure (errno tells), a missing file without create among them
};

// Opens, or with request.create makes, a file of the daemon's own kind: a
// regular file of the effective user. A final symbolic link is never
// followed, the open never waits on a FIFO or a device (nor makes one the
// controlling terminal), and whatever else is at the path is named and
// kept closed. *fd gets the close-on-exec descriptor, in blocking mode, or
// -1; *owner (may be null) the user id of what is there, when known.
OwnFileOpen OpenOwnFile(const char *path, const OpenRequest &request, int *fd, unsigned *owner);

// Whether two descriptors are open on the same file (device and inode).
bool IsSameFile(int first, int second);

// Whether the descriptor is open in this process.
bool IsOpenDescriptor(int fd);

// Flushes the C library's buffered standard output.
void FlushStandardOutput();

// errno values the layer above sets for failures it finds itself.
int FileNoSpaceCode();         // ENOSPC: a write that made no progress
int FileInvalidArgumentCode(); // EINVAL
int FileBadDescriptorCode();   // EBADF: an operation on a file that is not open

// Whether an open failure means the file was there already or access was
// refused (someone else holds the name).
bool IsRefusedOpen(int code);

// The file (following links) belongs to the effective user and has no
// group or other permission bits.
bool IsOwnerOnly(const char *path);

// The base of temporary files: $TMPDIR when it is set and not empty, else
// "/tmp".
void TemporaryBase(StrBuf &out);

// Makes (or accepts) the directory path as a private folder: created with
// mode 0700, or already there as a real directory (not a link) owned by the
// effective user with no group or other bits.  0 or -1.
int MakePrivateDirectory(const char *path);
// Makes a new directory with mode 0700 (the umask may only take bits away);
// a name that exists already fails with errno EEXIST.  0 or -1.
int MakeNewPrivateDirectory(const char *path);

// The effective user id.
unsigned EffectiveUserId();

// The longest path the system takes.
int MaxPathLength();

} // namespace Platform

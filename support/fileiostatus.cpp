// FileIO's status, times, permissions and attributes of the file its path
// names, and the path flags, which this system never needs.
//
// Status follows symbolic links (a link reports STAT_SYMLINK and then the
// facts of its target); permissions never do, since a link has no mode of
// its own.  Times read from the file system are handed up as server time
// and times set go through the inverse conversion.

#include "support/datetime.h"
#include "support/error.h"
#include "support/fileio.h"
#include "support/platform/filestatus.h"

namespace
{

// File times carry milliseconds, as everywhere else in the client, so that
// a time set and read back compares equal.
int32_t Milliseconds(int32_t nanoseconds)
{
    return nanoseconds / 1000000 * 1000000;
}

} // namespace

// Paths go to the system as they are: no long-path form, no conversion, so
// no flag is ever raised.
void FileSys::CheckLongPath(const StrPtr &) {}

int FileIO::Stat()
{
    Platform::FileStatus st;
    int flags = 0;
    if (Platform::StatLinkPath(path.Text(), &st) != 0) return 0;
    if (st.kind == Platform::FileKind::Symlink)
    {
        flags = STAT_SYMLINK;
        // The system resolves the link (and any chain of links) relative to
        // the link's own directory.
        if (Platform::StatPath(path.Text(), &st) != 0) return flags;
    }
    flags |= STAT_EXISTS;
    if (st.mode & 0200) flags |= STAT_WRITABLE;
    if (st.mode & 0100) flags |= STAT_EXECUTABLE;
    if (st.kind == Platform::FileKind::Directory) flags |= STAT_DIRECTORY;
    if (st.kind != Platform::FileKind::Regular) flags |= STAT_SPECIAL;
    // Directory sizes are the file system's bookkeeping, not content.
    if (st.size == 0 && st.kind != Platform::FileKind::Directory) flags |= STAT_EMPTY;
    return flags;
}

int64_t FileIO::StatModeTime()
{
    Platform::FileStatus st;
    if (Platform::StatPath(path.Text(), &st) != 0) return -1;
    return DateTime::FileSystemToServer(st.modSeconds);
}

int64_t FileIO::StatAccessTime()
{
    Platform::FileStatus st;
    if (Platform::StatPath(path.Text(), &st) != 0) return -1;
    return DateTime::FileSystemToServer(st.accessSeconds);
}

PreciseDateTime FileIO::StatModeTimePrecise()
{
    Platform::FileStatus st;
    if (Platform::StatPath(path.Text(), &st) != 0) return PreciseDateTime(-1, 0);
    return PreciseDateTime(DateTime::FileSystemToServer(st.modSeconds),
                           Milliseconds(st.modNanoseconds));
}

void FileIO::ChmodTime(int64_t time, Error *e)
{
    if (time == -1)
    {
        // -1 is the time queries' "unknown", never a time to set.
        Platform::SetInvalidArgumentError();
        e->SetSysError("utime", path.Text());
        return;
    }
    if (Platform::SetModificationTime(path.Text(), DateTime::ServerToFileSystem(time), 0) != 0)
        e->SetSysError("utime", path.Text());
}

void FileIO::ChmodTime(const PreciseDateTime &t, Error *e)
{
    if (t.Seconds() == -1)
    {
        Platform::SetInvalidArgumentError();
        e->SetSysError("utime", path.Text());
        return;
    }
    if (Platform::SetModificationTime(path.Text(), DateTime::ServerToFileSystem(t.Seconds()),
                                      Milliseconds(t.Nanoseconds())) != 0)
        e->SetSysError("utime", path.Text());
}

void FileIO::ChmodTime(Error *e)
{
    if (modTime) ChmodTime(modTime, e);
}

void FileIO::Chmod(FilePermission perm, Error *e)
{
    if ((type & FTY_MASK) == FTY_SYMLINK) return;
    const unsigned mode = static_cast<unsigned>(PermissionMode(perm) & ~Umask()) & 07777;
    if (Platform::SetPermissions(path.Text(), mode) != 0 && e) e->SetSysError("chmod", path.Text());
}

// The hidden attribute has no counterpart here: names starting with "."
// are hidden by convention, and renaming a file is not asked for.
void FileIO::SetAttributes(int, Error *) {}

int FileIO::OwnerId()
{
    Platform::FileStatus st;
    if (Platform::StatPath(path.Text(), &st) != 0) return 0;
    return static_cast<int>(st.owner);
}

int FileIO::Umask()
{
    return static_cast<int>(Platform::ProcessUmask());
}

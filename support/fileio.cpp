// The file classes without a handle of their own: FileIOEmpty, the parts of
// FileIO that cut files short, and FileIODir.

#include "support/fileio.h"

#include "support/error.h"
#include "support/filehandle.h"
#include "support/platform/fileio.h"

// FileIOEmpty: every operation succeeds and changes nothing.

void FileIOEmpty::Open(FileOpenMode m, Error *)
{
    mode = m;
}

void FileIOEmpty::Write(const char *, int, Error *) {}

int FileIOEmpty::Read(char *, int, Error *)
{
    return 0;
}

void FileIOEmpty::Close(Error *) {}

int FileIOEmpty::Stat()
{
    return STAT_EMPTY;
}

int64_t FileIOEmpty::StatModeTime()
{
    return 0;
}

int64_t FileIOEmpty::StatAccessTime()
{
    return 0;
}

void FileIOEmpty::Truncate(int64_t, Error *) {}

void FileIOEmpty::Truncate(Error *) {}

void FileIOEmpty::Unlink(Error *) {}

void FileIOEmpty::Rename(FileSys *, Error *) {}

void FileIOEmpty::Chmod(FilePermission, Error *) {}

void FileIOEmpty::ChmodTime(Error *) {}

void FileIOEmpty::ChmodTime(int64_t, Error *) {}

// FileIO

FileIO::FileIO()
{
    // The first file object fixes the umask for the process, before any
    // thread could create files under a changed one.
    (void)Umask();
}

FileIO::~FileIO() = default;

void FileIO::QuerySize(int64_t *) {}

void FileIO::Truncate(int64_t offset, Error *e)
{
    if (!Platform::PathEntryExists(path.Text())) return;
    if (Platform::TruncatePath(path.Text(), offset) != 0) e->SetSysError("truncate", path.Text());
}

void FileIO::Truncate(Error *e)
{
    if (!Platform::PathEntryExists(path.Text())) return;
    HandleRecord *record =
        OpenFileHandle(path, OF_WRONLY | OF_TRUNC | OF_BINARY, 0600, 0, pathFlags);
    if (!record)
    {
        e->SetSysError("truncate", path.Text());
        return;
    }
    CloseFileHandle(record);
}

// FileIODir

FileIODir::~FileIODir()
{
    CloseAndDiscard();
    // The tree is gone; the binary destructor must not try again.
    deleteOnClose = 0;
}

void FileIODir::Open(FileOpenMode m, Error *)
{
    mode = m;
}

void FileIODir::Write(const char *, int, Error *) {}

int FileIODir::Read(char *, int, Error *)
{
    return 0;
}

void FileIODir::Close(Error *) {}

void FileIODir::CloseAndDiscard()
{
    if (!deleteOnClose || !path.Length()) return;
    Error dropped;
    RemoveTree(path.Text(), &dropped);
}

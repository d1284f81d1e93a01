// FileIOBinary: raw bytes between memory and a file through the handle
// layer, the path "-" for standard input and output, exclusive creation,
// the size hint, and the time and permission a written file gets at close.

#include "support/charsetapi.h"
#include "support/error.h"
#include "support/filehandle.h"
#include "support/fileio.h"
#include "support/md5.h"
#include "support/platform/fileio.h"
#include "support/platform/syserror.h"

namespace
{

struct OpenModeRow
{
    const char *operation; // the word of a failure message
    int flags;
    int standardFd; // for the path "-"
};

const OpenModeRow openModes[] = {
    {"open for read", OF_BINARY | OF_RDONLY, 0},
    {"open for write", OF_BINARY | OF_CREAT | OF_TRUNC | OF_WRONLY, 1},
    {"open for read/write", OF_BINARY | OF_CREAT | OF_RDWR, 1},
    {"open for untranslated write", OF_BINARY | OF_CREAT | OF_TRUNC | OF_WRONLY, 1},
};

const OpenModeRow &RowOf(FileOpenMode mode)
{
    return openModes[mode >= FOM_READ && mode <= FOM_UWRITE ? mode : FOM_READ];
}

} // namespace

FileIOBinary::~FileIOBinary()
{
    CloseAndDiscard();
}

void FileIOBinary::Open(FileOpenMode m, Error *e)
{
    int flags = RowOf(m).flags;
    if ((type & FTY_M_EXCL) || createExclusive) flags |= OF_EXCL;
    OpenWithFlags(m, flags, 1, 1, e);
}

void FileIOBinary::OpenWithFlags(FileOpenMode m, int flags, int useSizeHint, int flushStdout,
                                 Error *e)
{
    lastOpenError = 0;
    mode = m;
    isStd = 0;
    position = 0;
    if (handle)
    {
        // Reopened without a close: the old handle goes quietly.
        CloseFileHandle(handle);
        handle = nullptr;
    }
    const OpenModeRow &row = RowOf(m);
    if (path != "-")
    {
        handle = OpenFileHandle(path, flags, 0600, CharSetApi::IsUnicode(pathCharSet), pathFlags);
        if (!handle)
        {
            lastOpenError = Platform::LastError();
            e->SetSysError(row.operation, path.Text());
            // Whatever blocked an exclusive create belongs to someone else.
            if ((flags & OF_CREAT) && (flags & OF_EXCL)) KeepOnClose();
            return;
        }
        if ((flags & OF_CREAT) && (flags & OF_EXCL)) createExclusive = 0;
    }
    else
    {
        if (flushStdout && m == FOM_WRITE) Platform::FlushStandardOutput();
        handle = StdFileHandle(row.standardFd, flags);
        if (!handle)
        {
            lastOpenError = Platform::LastError();
            e->SetSysError(row.operation, path.Text());
            return;
        }
        isStd = 1;
    }

    // The file gets its final size at once.  Extending leaves the offset
    // at 0, adds nothing to an attached digest, and never cuts or
    // overwrites what a file opened for read and write already holds.
    if (useSizeHint && sizeHint > 0 && m != FOM_READ && !isStd)
    {
        int64_t size = Platform::DescriptorSize(handle->osHandle);
        if (size >= 0 && size < sizeHint && Platform::TruncateFile(handle->osHandle, sizeHint) != 0)
            e->SetSysError("write", path.Text());
    }
}

void FileIOBinary::Write(const char *buf, int len, Error *e)
{
    if (len <= 0) return;
    if (!handle)
    {
        Platform::SetLastError(Platform::FileBadDescriptorCode());
        e->SetSysError("write", path.Text());
        return;
    }
    int n = WriteFileHandle(handle, buf, len);
    if (n < 0)
    {
        e->SetSysError("write", path.Text());
        return;
    }
    position += n;
    if (digest) digest->Update(buf, static_cast<size_t>(n));
}

int FileIOBinary::Read(char *buf, int len, Error *e)
{
    if (!handle)
    {
        Platform::SetLastError(Platform::FileBadDescriptorCode());
        e->SetSysError("read", path.Text());
        return -1;
    }
    int n = ReadFileHandle(handle, buf, len);
    if (n < 0)
    {
        e->SetSysError("read", path.Text());
        return n;
    }
    position += n;
    if (digest && n > 0) digest->Update(buf, static_cast<size_t>(n));
    return n;
}

void FileIOBinary::Close(Error *e)
{
    if (!handle) return;
    if (isStd)
    {
        // Standard input and output stay open; only the record goes.
        CloseFileHandle(handle);
        handle = nullptr;
        return;
    }
    if (type & FTY_M_SYNC) Sync(e);
    int closed = CloseFileHandle(handle);
    handle = nullptr;
    if (closed != 0)
    {
        e->SetSysError("close", path.Text());
        return;
    }
    if (mode == FOM_WRITE)
    {
        // The time first: a read-only permission could refuse it.
        if (modTime) ChmodTime(modTime, e);
        if (mode == FOM_WRITE) Chmod(perms, e);
    }
}

void FileIOBinary::Seek(int64_t offset, Error *e)
{
    if (!handle || Platform::SeekFile(handle->osHandle, offset, 0) < 0)
    {
        if (!handle) Platform::SetLastError(Platform::FileBadDescriptorCode());
        e->SetSysError("Seek", path.Text());
        return;
    }
    // Bytes read ahead by a text-mode handle belong to the old offset.
    handle->bufCount = 0;
    handle->bufPtr = handle->buffer;
    position = offset;
}

int64_t FileIOBinary::Position()
{
    return position;
}

int64_t FileIOBinary::FileSize()
{
    if (handle) return Platform::DescriptorSize(handle->osHandle);
    return Platform::PathSize(path.Text());
}

void FileIOBinary::QuerySize(int64_t *size)
{
    *size = FileSize();
}

int FileIOBinary::OpenWasRefused()
{
    return Platform::IsRefusedOpen(lastOpenError) ? 1 : 0;
}

HandleRecord *FileIOBinary::Handle()
{
    return handle;
}

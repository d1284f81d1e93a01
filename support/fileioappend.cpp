// FileIOAppend: whole writes appended at the end of the file under an
// exclusive byte-range lock, so that several processes appending to one
// file (a log) never interleave inside a write (see fileioappend.h).

#include "support/fileioappend.h"

#include "support/error.h"
#include "support/filehandle.h"

void FileIOAppend::Open(FileOpenMode m, Error *e)
{
    ResetBuffer();
    compressMode = 0;
    int flags;
    switch (m)
    {
    case FOM_WRITE:
        flags = OF_WRONLY | OF_CREAT | OF_APPEND | OF_BINARY;
        break;
    case FOM_RW:
        flags = OF_RDWR | OF_CREAT | OF_APPEND | OF_BINARY;
        break;
    case FOM_UWRITE:
        flags = OF_WRONLY | OF_CREAT | OF_APPEND | OF_BINARY;
        break;
    default:
        flags = OF_RDONLY | OF_BINARY;
        break;
    }
    OpenWithFlags(m, flags, 0, 0, e);
}

void FileIOAppend::Write(const char *buf, int len, Error *e)
{
    if (len <= 0) return;
    // The handles are binary; the line end the type asks for is made here,
    // so the whole block still goes out in one write.  An untranslated
    // write keeps the bytes as they are.
    StrBuf translated;
    const char *out = buf;
    int outLength = len;
    if (mode != FOM_UWRITE && (lineType == LT_CR || lineType == LT_CRLF))
    {
        for (int i = 0; i < len; ++i)
        {
            if (buf[i] != '\n')
                translated.Extend(buf[i]);
            else if (lineType == LT_CR)
                translated.Extend('\r');
            else
                translated.Extend("\r\n", 2);
        }
        out = translated.Text();
        outLength = static_cast<int>(translated.Length());
    }
    if (handle && LockRange(handle, 2) != 0)
    {
        e->SetSysError("lock", path.Text());
        return;
    }
    FileIOBinary::Write(out, outLength, e);
    if (handle && LockRange(handle, 0) != 0) e->SetSysError("unlock", path.Text());
}

void FileIOAppend::Close(Error *e)
{
    // Nothing was written through the buffer, and an append never sets the
    // file's time or permissions.
    mode = FOM_READ;
    FileIOBuffer::Close(e);
}

int64_t FileIOAppend::FileSize()
{
    if (handle && LockRange(handle, 1) == 0)
    {
        int64_t size = FileIOBinary::FileSize();
        if (size < 0) size = 0;
        LockRange(handle, 0);
        return size;
    }
    return FileIOBinary::FileSize();
}

int64_t FileIOAppend::SharedSize()
{
    return FileSize();
}

void FileIOAppend::Rename(FileSys *target, Error *e)
{
    // A handle of our own carries the exclusive lock across the copy and
    // the truncation; appenders wait on it and then write to the emptied
    // file.
    HandleRecord *lock = OpenFileHandle(path, OF_RDWR | OF_BINARY, 0600, 0, pathFlags);
    if (lock && LockRange(lock, 2) != 0)
    {
        e->SetSysError("lock", path.Text());
        CloseFileHandle(lock);
        return;
    }
    Copy(target, PERM_READONLY, e);
    if (!e->Test()) Truncate(e);
    if (lock)
    {
        if (LockRange(lock, 0) != 0 && !e->Test()) e->SetSysError("unlock", path.Text());
        CloseFileHandle(lock);
    }
}

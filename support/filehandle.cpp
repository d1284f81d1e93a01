// The handle layer: open flags onto the platform's open call, and the
// text-mode translation of CR LF that a handle without OF_BINARY does on
// its way to and from the disk.

#include "support/filehandle.h"

#include <algorithm>
#include <cstring>

#include "support/filesys.h"
#include "support/platform/fileio.h"
#include "support/platform/filestatus.h"
#include "support/platform/syserror.h"

namespace
{

// DropTrailingCtrlZ compares a file's last byte with this; reads and writes pass the byte through
// like any other.
const char ctrlZ = 0x1A;

// Text mode is the absence of OF_BINARY. OF_TEXT is not consulted, so flags with neither bit set
// still mean translation.
bool IsTextMode(int openFlags)
{
    return !(openFlags & OF_BINARY);
}

// Every byte, or -1: a write that makes no progress is a failure (a full
// disk shows as a short write first).
int WriteAll(int fd, const char *buf, int len)
{
    int done = 0;
    while (done < len)
    {
        // A short write continues behind the bytes already taken: if 6 of 10 go out, the next call
        // gets buf + 6 and length 4.
        int64_t n = Platform::WriteFile(fd, buf + done, len - done);
        if (n < 0) return -1;
        if (n == 0)
        {
            // A write of zero bytes is no system failure, so an error code is set here for callers
            // that build their message from the last error.
            Platform::SetLastError(Platform::FileNoSpaceCode());
            return -1;
        }
        done += static_cast<int>(n);
    }
    return done;
}

// A text file opened for read and write loses a trailing Ctrl-Z, the old
// end-of-file mark, so appended text does not land behind it.
bool DropTrailingCtrlZ(int fd)
{
    int64_t size = Platform::DescriptorSize(fd);
    if (size < 0) return false;
    if (size > 0)
    {
        char last = 0;
        // The last byte sits at size - 1, so an empty file has none to look at. Only one mark is
        // removed, even if several stand in a row.
        if (Platform::SeekFile(fd, size - 1, 0) < 0) return false;
        if (Platform::ReadFile(fd, &last, 1) != 1) return false;
        if (last == ctrlZ && Platform::TruncateFile(fd, size - 1) != 0) return false;
    }
    // The check above moved the file position, and the caller expects a freshly opened file to
    // start at offset 0.
    return Platform::SeekFile(fd, 0, 0) == 0;
}

HandleRecord *NewRecord(int fd, int openFlags)
{
    HandleRecord *record = new HandleRecord;
    record->osHandle = fd;
    record->openFlags = openFlags;
    if (IsTextMode(openFlags))
    {
        // Twice the block size, because a block made only of newlines doubles in length. A block
        // of BufferSize() bytes thus fits one fill of WriteText.
        record->bufSize = 2 * FileSys::BufferSize();
        record->buffer = new char[record->bufSize];
        record->bufPtr = record->buffer;
    }
    return record;
}

// Copies runs up to and including a CR, then looks at the following byte before deciding whether
// that CR stays. With "a\r\nb" and len 2, "a\r" is copied, the LF then overwrites the CR, and the
// call returns 2 with "a\n".
int ReadText(HandleRecord *record, char *buf, int len)
{
    int done = 0;
    bool crPending = false;
    // A pending CR keeps the loop going even when buf is full, since its LF may still be unread.
    // Leaving early would deliver the CR and hand out the LF on the next call.
    while (done < len || crPending)
    {
        if (record->bufCount == 0)
        {
            // Asks for no more than the caller still wants, but for at least 1 byte so that a CR
            // in the last place can be resolved. A byte read this way that is not LF stays in the
            // buffer for the next call.
            int ask = std::min(std::max(len - done, 1), record->bufSize);
            int64_t n = Platform::ReadFile(record->osHandle, record->buffer, ask);
            if (n < 0) return -1;
            if (n == 0) break; // a CR at the very end stays
            record->bufPtr = record->buffer;
            record->bufCount = static_cast<int>(n);
        }
        if (crPending)
        {
            crPending = false;
            // The LF replaces the CR already delivered, so done does not grow. Any other byte is
            // left unread and goes through the normal copy, where it may itself be a CR.
            if (*record->bufPtr == '\n')
            {
                buf[done - 1] = '\n';
                ++record->bufPtr;
                --record->bufCount;
            }
            continue;
        }
        int n = std::min(len - done, record->bufCount);
        const void *cr = std::memchr(record->bufPtr, '\r', n);
        if (cr)
        {
            n = static_cast<int>(static_cast<const char *>(cr) - record->bufPtr) + 1;
            crPending = true;
        }
        std::memcpy(buf + done, record->bufPtr, n);
        done += n;
        record->bufPtr += n;
        record->bufCount -= n;
    }
    return done;
}

// Returns the count of caller bytes, not of bytes on disk: "a\nb" goes out as the 4 bytes "a\r\nb"
// and gives 3.
int WriteText(HandleRecord *record, const char *buf, int len)
{
    int taken = 0;
    while (taken < len)
    {
        // Room for a CR LF pair is kept at the end of the buffer.
        int fill = 0;
        // One pass may add two bytes. The last pass allowed starts at bufSize - 2 and fills the
        // buffer exactly.
        while (taken < len && fill < record->bufSize - 1)
        {
            if (buf[taken] == '\n') record->buffer[fill++] = '\r';
            record->buffer[fill++] = buf[taken++];
        }
        if (WriteAll(record->osHandle, record->buffer, fill) < 0) return -1;
    }
    return taken;
}

} // namespace

int CreateFileHandle(const StrPtr &path, int openFlags, int pmode, int pathFlags)
{
    (void)pathFlags; // paths reach this system as the bytes they are
    Platform::OpenRequest request;
    // The low two bits hold the access mode. The value 3 matches no mode and is refused before the
    // system is asked to open anything.
    switch (openFlags & 3)
    {
    case OF_RDONLY:
        request.access = 0;
        break;
    case OF_WRONLY:
        request.access = 1;
        break;
    case OF_RDWR:
        request.access = 2;
        break;
    default:
        Platform::SetLastError(Platform::FileInvalidArgumentCode());
        return -1;
    }
    switch (openFlags & (OF_CREAT | OF_TRUNC | OF_EXCL))
    {
    case OF_CREAT:
        request.create = true;
        break;
    case OF_TRUNC:
    // Without OF_CREAT, OF_EXCL has no effect.
    case OF_TRUNC | OF_EXCL:
        request.truncate = true;
        break;
    case OF_CREAT | OF_TRUNC:
        request.create = request.truncate = true;
        break;
    case OF_CREAT | OF_EXCL:
    case OF_CREAT | OF_TRUNC | OF_EXCL:
        // An exclusive create succeeds only for a new file, so there is nothing to truncate and
        // OF_TRUNC is dropped.
        request.create = request.exclusive = true;
        break;
    default:
        break; // open existing
    }
    request.append = (openFlags & OF_APPEND) != 0;
    request.mode = static_cast<unsigned>(pmode);
    int fd = Platform::OpenFile(path.Text(), request);
    if (fd < 0) return -1;
    // Only a read-write text open looks for the mark; read-only and write-only handles leave the
    // file as it is.
    if (IsTextMode(openFlags) && (openFlags & 3) == OF_RDWR && !DropTrailingCtrlZ(fd))
    {
        // Closing may change the last error, and the caller needs the one that made the open fail.
        int saved = Platform::LastError();
        Platform::CloseFile(fd);
        Platform::SetLastError(saved);
        return -1;
    }
    return fd;
}

HandleRecord *OpenFileHandle(const StrPtr &path, int openFlags, int pmode, int isUnicode,
                             int pathFlags)
{
    int fd = CreateFileHandle(path, openFlags, pmode, pathFlags);
    if (fd < 0) return nullptr;
    HandleRecord *record = NewRecord(fd, openFlags);
    record->pmode = pmode;
    record->isUnicode = isUnicode;
    record->pathFlags = pathFlags;
    // A non-empty temporaryPath is what makes CloseFileHandle remove the file.
    if (openFlags & OF_TEMPORARY) record->temporaryPath.Set(path);
    return record;
}

HandleRecord *StdFileHandle(int fd, int openFlags)
{
    if (fd < 0 || fd > 2 || !Platform::IsOpenDescriptor(fd)) return nullptr;
    HandleRecord *record = NewRecord(fd, openFlags);
    // This flag keeps CloseFileHandle from closing the process's own descriptor; the record is
    // still freed.
    record->recordFlags = HR_STANDARD;
    return record;
}

int CloseFileHandle(HandleRecord *record)
{
    if (!record) return 0;
    int result = 0;
    if (!(record->recordFlags & HR_STANDARD))
    {
        result = Platform::CloseFile(record->osHandle);
        int saved = Platform::LastError();
        // The file is removed even when the close failed. The error of the close is put back
        // afterwards, so a failed removal does not hide it.
        if (record->temporaryPath.Length()) Platform::RemoveFile(record->temporaryPath.Text());
        Platform::SetLastError(saved);
    }
    delete[] record->buffer;
    delete record;
    return result;
}

int WriteFileHandle(HandleRecord *record, const char *buf, int len)
{
    if (len <= 0) return 0;
    if (IsTextMode(record->openFlags)) return WriteText(record, buf, len);
    return WriteAll(record->osHandle, buf, len);
}

int ReadFileHandle(HandleRecord *record, char *buf, int len)
{
    if (len <= 0) return 0;
    if (IsTextMode(record->openFlags)) return ReadText(record, buf, len);
    // One platform read, so fewer than len bytes may arrive before the end of the file. ReadText,
    // in contrast, loops until len is met or the file ends.
    int64_t n = Platform::ReadFile(record->osHandle, buf, len);
    return static_cast<int>(n);
}

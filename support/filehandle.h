// The handle layer under the binary file classes.
//
// A HandleRecord is one open file: the descriptor, the open flags it was
// opened with and, for a text-mode handle (no OF_BINARY), a buffer through
// which reads turn CR LF into LF and writes turn LF into CR LF.  The open
// flags are the file layer's own word; the handle layer maps them onto the
// platform's open call.  Byte-range locks (LockRange) work on a record too.
#pragma once

#include "support/strbuf.h"

enum FileOpenFlags : int
{
    OF_RDONLY = 0x0000,
    OF_WRONLY = 0x0001,
    OF_RDWR = 0x0002,
    OF_APPEND = 0x0008,
    OF_RANDOM = 0x0010,
    OF_SEQUENTIAL = 0x0020,
    OF_TEMPORARY = 0x0040,
    OF_CREAT = 0x0100,
    OF_TRUNC = 0x0200,
    OF_EXCL = 0x0400,
    OF_SHORT_LIVED = 0x1000,
    OF_OBTAIN_DIR = 0x2000,
    OF_TEXT = 0x4000,
    OF_BINARY = 0x8000
};

// recordFlags bits.
enum : int
{
    HR_STANDARD = 0x1, // a standard descriptor of the process: never closed here
    HR_LOCKED = 0x2    // a byte-range lock is held
};

struct HandleRecord
{
    int osHandle = -1;
    int openFlags = 0;
    int pmode = 0600;
    int lockType = 0;
    int isUnicode = 0;
    int pathFlags = 0;
    int recordFlags = 0;
    char *bufPtr = nullptr; // next unread byte of a text-mode handle
    int bufCount = 0;       // bytes from bufPtr on
    int bufSize = 0;        // 2 x the buffer size; 0 for a binary handle
    char *buffer = nullptr;
    // Unlink the path at close (OF_TEMPORARY).
    StrBuf temporaryPath;
};

// One platform open with the mapping of the open flags; the descriptor or -1
// with the system's last error set.  O_EXCL creates never follow a link.
int CreateFileHandle(const StrPtr &path, int openFlags, int pmode, int pathFlags);

// CreateFileHandle and a new record (with its text-mode buffer); null when
// the open failed, the system's last error telling why.
HandleRecord *OpenFileHandle(const StrPtr &path, int openFlags, int pmode, int isUnicode,
                             int pathFlags);

// A record for the process's descriptor 0, 1 or 2 (else null).
HandleRecord *StdFileHandle(int fd, int openFlags);

// Closes the descriptor unless it is a standard one and frees the record
// (null is accepted).  0, or -1 when the system reported a failure at close
// (data that never reached the disk); the descriptor is released either way.
int CloseFileHandle(HandleRecord *record);

// Bytes of buf consumed, or -1.  Every byte is written before it returns:
// short writes are continued, and a write that makes no progress is -1.
int WriteFileHandle(HandleRecord *record, const char *buf, int len);

// Bytes delivered (0 at end of file), or -1.  A text-mode handle turns CR LF
// into LF; a lone CR stays.
int ReadFileHandle(HandleRecord *record, char *buf, int len);

// Byte-range lock on one byte at the highest offset, so data is never
// blocked: kind 0 unlock, 1 shared waiting, 2 exclusive waiting, 3 shared
// failing at once, 4 exclusive failing at once.  0 or -1.
int LockRange(HandleRecord *record, int kind);

// Byte-range locks on open files, for files that several processes append
// to.
//
// Open-file-description locks (F_OFD_SETLK, F_OFD_SETLKW): they belong to
// the open file, as the file objects' locks must, so two opens of one file
// exclude each other even within one process, and closing some other
// descriptor of the same file never drops the lock (as it would with the
// per-process record locks).  Each lock covers the one byte at LockOffset,
// far past any data, so it never stands in the way of reading or writing.

#pragma once

#include <cstdint>

namespace Platform
{

// The byte every lock covers: the last offset whose one-byte range off_t can
// still express without overflow.
constexpr int64_t LockOffset = INT64_MAX - 1;

enum LockKind
{
    LockUnlock = 0,
    LockSharedWait = 1,
    LockExclusiveWait = 2,
    LockSharedTry = 3,   // fails at once when another holds it exclusively
    LockExclusiveTry = 4 // fails at once when another holds it at all
};

// Applies kind to the byte of the open descriptor fd.  The waiting kinds
// block until granted (continuing after signals).  A shared lock needs a
// descriptor open for reading, an exclusive one a descriptor open for
// writing (EBADF otherwise).  0, or -1 with errno (EAGAIN or EACCES when a
// trying kind found the byte taken; EINVAL for a kind not listed).
int LockByte(int fd, int kind);

// Whether a failed trying kind's code says the byte is taken (EAGAIN,
// EACCES), rather than that the lock could not be asked for at all.
bool IsLockTaken(int code);

} // namespace Platform

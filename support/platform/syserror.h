// The thread's last system error and the system's texts for error codes.
//
// On this platform system calls and sockets report through one errno, so the
// "last error" and the "last socket error" of the error code above are the
// same value.  The texts come from the C library (strerror_r); socket errors
// are also shown by their errno symbol ("ECONNREFUSED").

#pragma once

namespace Platform
{

// The calling thread's errno, and setting it.
int LastError();
void SetLastError(int code);

// The code for "too many open files" (EMFILE).
int TooManyOpenFilesCode();

// Whether code says that local storage refused: no space or no inodes left,
// a quota reached, a read-only file system, permission denied, or a folder
// or file that is missing. Nothing a file's content or a peer's answer
// causes by itself.
bool IsStorageFault(int code);

// Whether code says that local storage has no room left: no space or no
// inodes, or a quota reached. Of the storage faults, the one that may mend
// without anyone changing a mode or a folder.
bool IsNoRoomFault(int code);

// Writes the system's message text for code into buf (size bytes, NUL
// included) and returns its length; 0 and an empty text when the system has
// none or it does not fit.
int ErrorText(int code, char *buf, int size);

// The errno symbol of code ("ECONNREFUSED"), or null when code has none.
const char *ErrorName(int code);

} // namespace Platform

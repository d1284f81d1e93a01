// Placeholders for the path operations of the file classes (status, times,
// permissions, renaming, deleting, directories, long paths, attributes and
// byte-range locks), so the library links while they are being written.
// Each entry goes as soon as its real definition lands.

#include "support/filehandle.h"
#include "support/fileio.h"

// FileSys: directories and long paths.

void FileSys::CheckLongPath(const StrPtr &) {} // implemented in the file status work

StrArray *FileSys::ListDirectory(Error *) { return nullptr; } // implemented in the file status work

void FileSys::MakeParentDirs(const StrPtr &, Error *) {} // implemented in the file status work

void FileSys::RemoveTree(const char *, Error *) {} // implemented in the file status work

void FileSys::RemoveEmptyParents(const StrPtr &, Error *) {} // implemented in the file status work

// FileIO: status, times, permissions, attributes, renaming and deleting.

int FileIO::Stat() { return 0; } // implemented in the file status work

int64_t FileIO::StatModeTime() { return -1; } // implemented in the file status work

int64_t FileIO::StatAccessTime() { return -1; } // implemented in the file status work

PreciseDateTime FileIO::StatModeTimePrecise() { return PreciseDateTime(-1, 0); } // implemented in the file status work

void FileIO::Unlink(Error *) {} // implemented in the file status work

void FileIO::Rename(FileSys *, Error *) {} // implemented in the file status work

void FileIO::Chmod(FilePermission, Error *) {} // implemented in the file status work

void FileIO::ChmodTime(Error *) {} // implemented in the file status work

void FileIO::ChmodTime(const PreciseDateTime &, Error *) {} // implemented in the file status work

void FileIO::ChmodTime(int64_t, Error *) {} // implemented in the file status work

void FileIO::SetAttributes(int, Error *) {} // implemented in the file status work

void FileIO::SetExtendedAttribute(const StrPtr &, const StrPtr *, Error *) {} // implemented in the file status work

void FileIO::GetExtendedAttribute(const StrPtr &, StrBuf *, Error *) {} // implemented in the file status work

void FileIO::GetExtendedAttributes(StrDict *, Error *) {} // implemented in the file status work

int FileIO::Umask() { return 022; } // implemented in the file status work

int FileIO::OwnerId() { return 0; } // implemented in the file status work

void FileIO::MoveSourceAside(StrBuf *, FileSys *, Error *) {} // implemented in the file status work

void FileIO::ClearTargetDirectory(StrBuf *, FileSys *, Error *) {} // implemented in the file status work

int FileIO::RenamePath(const StrPtr &, const StrPtr &, FileSys *) { return -1; } // implemented in the file status work

// Byte-range locks.

int LockRange(HandleRecord *, int) { return -1; } // implemented in the file status work

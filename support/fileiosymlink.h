// Symbolic links as file objects (kind FTY_SYMLINK), and the link tests the
// other file classes share.
//
// The content of a FileIOSymlink is the link text followed by "\n": reading
// gives the text of the link at the path, and writing collects a text that
// Close makes into a new link (up to the first "\n").  Status, times,
// deleting and renaming are those of FileIO and follow the link for status;
// permissions and times cannot be set on a link.

#pragma once

#include "support/fileio.h"

class FileIOSymlink : public FileIO
{
public:
    using FileIO::ChmodTime;
    using FileIO::Truncate;

    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    void Close(Error *e) override;
    int64_t StatModeTime() override;
    int64_t StatAccessTime() override;
    void Truncate(int64_t offset, Error *e) override;
    void Truncate(Error *e) override;
    void Chmod(FilePermission perm, Error *e) override;
    void ChmodTime(const PreciseDateTime &t, Error *e) override;
    void ChmodTime(int64_t time, Error *e) override;

private:
    StrBuf target;
    int readOffset = 0;
};

// Links are always available here.
int SymlinksSupported();

// 1 when path is a symbolic link, 0 when it is anything else, -1 when
// nothing is there.  isDirectory (when given) is set to 1 for a link that
// leads to a directory, else 0.  The charset and path-flag arguments play
// no part: paths are bytes.
int IsSymlink(const StrPtr &path, int *isDirectory, int isUnicode, int pathFlags);

// Sets target to the link's text; its length, or -1 with the system's
// error set.
int ReadLink(const StrPtr &path, StrBuf *target, int isUnicode, int pathFlags);

// Makes a link at link with the text target; 0, or -1 with the system's
// error set (also when something is at link already).
int MakeLink(const StrPtr &target, const StrPtr &link, int isUnicode, int pathFlags);

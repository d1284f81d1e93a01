// Where the server may have the client write.
//
// Every file the server names (a synced or printed file, a file to delete
// or move) is checked before it is touched: never the ticket or trust file,
// never a path with a ".." component, and, when client path roots are
// known, only inside one of them or inside a temporary directory.  The
// refusal is "File %clientFile% is not inside permitted filesystem path
// %clientPath%" in every case, so the server learns nothing more.

#pragma once

#include "support/strbuf.h"

class Error;
class FileSys;

struct PermittedPaths
{
    StrBuf roots;    // ';'-separated roots; empty: no root is known
    StrBuf tempDirs; // ';'-separated temporary directories, admitted too
    StrBuf ticketFile;
    StrBuf trustFile;
};

// True when the path may be written.  Otherwise false with the refusal
// in e (the roots text as %clientPath%).
bool CheckPermittedPath(const StrPtr &path, const PermittedPaths &permitted, Error *e);

// True when the path's last component is a symbolic link on disk.
bool FinalComponentIsLink(const StrPtr &path);

// True when the path has a ".." component (either separator).
bool HasParentComponent(const StrPtr &path);

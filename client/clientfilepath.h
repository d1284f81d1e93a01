// Where the server may have the client write.
//
// Every file the server names (a synced or printed file, a file to delete
// or move) is checked before it is touched: never the ticket or trust file,
// never a path with a ".." component; when the caller named its own file
// (a print's output), that very path and nothing else; and, when client
// path roots are known, only inside one of them or inside a temporary
// directory.  Without a root only the caller's own file is admitted, and
// without one of those nothing: a client that has no workspace has no
// place a server may choose.  A client that keeps no workspace files
// (ownFileOnly) admits nothing but its own file, whatever roots it has.
// A question about a local file (client-CheckFile) that this rule would
// not admit is answered as for a file that is not there.  The refusal is
// "File %clientFile% is not inside permitted filesystem path %clientPath%"
// in every case, so the server learns nothing more.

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
    StrBuf ownFile;           // the caller's own file; when set, no other path is admitted
    bool ownFileOnly = false; // without an own file, nothing is admitted
};

// True when the path may be written.  Otherwise false with the refusal
// in e (the own file, else the roots text, as %clientPath%).
bool CheckPermittedPath(const StrPtr &path, const PermittedPaths &permitted, Error *e);

// True when the path's last component is a symbolic link on disk.
bool FinalComponentIsLink(const StrPtr &path);

// True when the path has a ".." component (either separator).
bool HasParentComponent(const StrPtr &path);

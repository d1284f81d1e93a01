// File kinds of the console tools (see clientfilekind.h).

#include "client/clientfilekind.h"

#include "support/filesys.h"

bool IsUnicodeKind(FileSys *f)
{
    const unsigned kind = f->GetType() & 0xF;
    return kind == FTY_UNICODE || kind == FTY_UTF16 || kind == FTY_UTF8;
}

bool IsTextKind(FileSys *f)
{
    return (f->GetType() & 0xF) == FTY_TEXT || IsUnicodeKind(f);
}

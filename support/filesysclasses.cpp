// The classes of text files, symbolic links and AppleDouble pairs, chosen by
// FileSys::Create for the kinds that the binary classes do not cover.  Each
// class joins this list when it is written; until then its kind gives none.

#include "support/filesys.h"

#include "support/fileioappend.h"
#include "support/fileioapple.h"
#include "support/fileiobuffer.h"
#include "support/fileiosymlink.h"
#include "support/fileiounicode.h"
#include "support/fileioutf16.h"
#include "support/fileioutf8.h"

FileSys *FileSys::CreateExtended(FileSysType type, int lineType)
{
    switch (type & (FTY_MASK | FTY_M_APPLE))
    {
    case FTY_SYMLINK:
        return new FileIOSymlink;
    case FTY_TEXT:
        return new FileIOBuffer(lineType);
    case FTY_APPEND:
        return new FileIOAppend(lineType);
    case FTY_UNICODE:
        return new FileIOUnicode(lineType);
    case FTY_UTF16:
        return new FileIOUTF16(lineType);
    case FTY_UTF8:
        return new FileIOUTF8(lineType);
    case FTY_TEXT | FTY_M_APPLE:
    case FTY_BINARY | FTY_M_APPLE:
        return new FileIOApple;
    default:
        return nullptr;
    }
}

// The classes of text files, symbolic links and AppleDouble pairs, chosen by
// FileSys::Create for the kinds that the binary classes do not cover.  Each
// class joins this list when it is written; until then its kind gives none.

#include "support/filesys.h"

#include "support/fileiosymlink.h"

FileSys *FileSys::CreateExtended(FileSysType type, int lineType)
{
    (void)lineType;
    switch (type & (FTY_MASK | FTY_M_APPLE))
    {
    case FTY_SYMLINK: return new FileIOSymlink;
    default: return nullptr;
    }
}

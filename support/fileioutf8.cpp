// FileIOUTF8: the content charset is UTF-8 (with a mark when
// filesys.utf8bom is 1) and the converter its own, which validates what
// it reads (see fileioutf8.h).

#include "support/fileioutf8.h"

#include "support/charsetapi.h"
#include "support/charsetcvtutf.h"
#include "support/tunables.h"

FileIOUTF8::FileIOUTF8(int lineType) : FileIOUTF16(lineType)
{
    FileIOUTF8::SetContentCharSetOfKind();
}

void FileIOUTF8::SetContentCharSetOfKind()
{
    // The value 2 ("only on Windows") means no mark on this platform.
    contentCharSet =
        Tunables::Get(T_FILESYS_UTF8BOM) == 1 ? CharSetApi::CS_UTF8_BOM : CharSetApi::CS_UTF8;
}

CharSetCvt *FileIOUTF8::MakeConverter(FileOpenMode m)
{
    if (m == FOM_READ) return new CharSetCvtUTF8UTF8(-1, CharSetCvtUTF8UTF8::VALIDATED);
    return new CharSetCvtUTF8UTF8(
        1, contentCharSet == CharSetApi::CS_UTF8_BOM ? CharSetCvtUTF8UTF8::WITH_MARK : 0);
}

// FileIOUTF16: the content charset is UTF-16 and the converter its own,
// made afresh for each open and deleted at close (see fileioutf16.h).

#include "support/fileioutf16.h"

#include "support/charsetapi.h"
#include "support/charsetcvtutf.h"
#include "support/error.h"

FileIOUTF16::FileIOUTF16(int lineType) : FileIOUnicode(lineType)
{
    FileIOUTF16::SetContentCharSetOfKind();
}

FileIOUTF16::~FileIOUTF16()
{
    Close(nullptr);
}

void FileIOUTF16::SetContentCharSetOfKind()
{
    contentCharSet = CharSetApi::CS_UTF16;
}

void FileIOUTF16::Set(const StrPtr &name, Error *e)
{
    FileIOUnicode::Set(name, e);
    SetContentCharSetOfKind();
}

void FileIOUTF16::Set(const StrPtr &name)
{
    Set(name, nullptr);
}

CharSetCvt *FileIOUTF16::MakeConverter(FileOpenMode m)
{
    if (m == FOM_READ) return new CharSetCvtUTF168(-1, 0);
    return new CharSetCvtUTF816(-1, 1);
}

void FileIOUTF16::Open(FileOpenMode m, Error *e)
{
    delete converter;
    converter = MakeConverter(m);
    FileIOUnicode::Open(m, e);
    BeginConversion();
}

void FileIOUTF16::Close(Error *e)
{
    Error local;
    CharSetCvt *own = converter;
    FileIOUnicode::Close(e ? e : &local);
    delete own;
}

// FileIOUTF8 (kind FTY_UTF8): a Unicode text file stored as UTF-8, with or
// without a byte order mark as filesys.utf8bom says, whose own converter
// validates what it reads.

#pragma once

#include "support/fileioutf16.h"

class FileIOUTF8 : public FileIOUTF16
{
public:
    explicit FileIOUTF8(int lineType);

protected:
    void SetContentCharSetOfKind() override;
    CharSetCvt *MakeConverter(FileOpenMode mode) override;
};

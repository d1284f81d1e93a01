// FileIOUTF16 (kind FTY_UTF16): a Unicode text file stored as UTF-16,
// which makes its own converter for each open.

#pragma once

#include "support/fileiounicode.h"

class FileIOUTF16 : public FileIOUnicode
{
public:
    explicit FileIOUTF16(int lineType);
    ~FileIOUTF16() override;

    void Set(const StrPtr &name, Error *e) override;
    void Set(const StrPtr &name) override;
    // The converter is our own: one given is ignored.
    void SetContentConverter(CharSetCvt *) override {}
    void Open(FileOpenMode mode, Error *e) override;
    void Close(Error *e) override;

protected:
    virtual void SetContentCharSetOfKind();
    virtual CharSetCvt *MakeConverter(FileOpenMode mode);
};

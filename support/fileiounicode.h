// FileIOUnicode (kind FTY_UNICODE): a text file whose content is also
// converted between the client's charset (in the line buffer) and the
// file's, with a converter the caller gives.  FileIOUTF16 and FileIOUTF8
// build on it with converters of their own.

#pragma once

#include "support/fileiobuffer.h"

class CharSetCvt;

class FileIOUnicode : public FileIOBuffer
{
public:
    explicit FileIOUnicode(int lineType);
    ~FileIOUnicode() override;

    void SetContentConverter(CharSetCvt *cvt) override;
    void Open(FileOpenMode mode, Error *e) override;
    void Close(Error *e) override;
    void FlushBuffer(Error *e) override;
    int FillBuffer(Error *e) override;

protected:
    // Starts the converter's counters and a new text.
    void BeginConversion();
    void ReportTranslationFailure(Error *e);

    CharSetCvt *converter = nullptr;
    FixedBuffer conversion;
    int conversionCount = 0; // file bytes held back until they convert
};

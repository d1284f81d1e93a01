// FileIOUnicode: text files whose content is converted between the
// client's charset (in the line buffer) and the file's (in the conversion
// buffer) (see fileiounicode.h).
//
// Bytes that do not convert yet (a character cut at the end of a block)
// wait in their buffer for the next block; bytes that cannot convert are
// kept too and reported as a failed translation, never dropped quietly.

#include "support/fileiounicode.h"

#include <cstring>

#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/charsetcvtutf.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

FileIOUnicode::FileIOUnicode(int lineType) : FileIOBuffer(lineType)
{
    conversion.SetSize(BufferSize());
}

FileIOUnicode::~FileIOUnicode()
{
    // Converted bytes go out while this class is still whole.
    Error dropped;
    Close(&dropped);
}

void FileIOUnicode::SetContentConverter(CharSetCvt *cvt)
{
    converter = cvt;
    BeginConversion();
}

void FileIOUnicode::BeginConversion()
{
    if (!converter) return;
    converter->SetLineNumber(1);
    converter->SetCharInLine(0);
    converter->BeginText();
}

void FileIOUnicode::ReportTranslationFailure(Error *e)
{
    e->Set(MsgSupp::TranslationFileContentFailedNear) << converter->LineNumber() << path;
}

void FileIOUnicode::Open(FileOpenMode m, Error *e)
{
    conversionCount = 0;
    FileIOBuffer::Open(m, e);
}

void FileIOUnicode::FlushBuffer(Error *e)
{
    if (!converter)
    {
        FileIOBuffer::FlushBuffer(e);
        return;
    }
    converter->ResetError();
    const char *source = buffer.Text();
    const char *sourceEnd = source + writeCount;
    for (;;)
    {
        char *target = conversion.Text();
        char *targetEnd = target + conversion.Size();
        converter->Convert(&source, sourceEnd, &target, targetEnd);
        const int produced = static_cast<int>(target - conversion.Text());
        if (produced > 0)
        {
            WriteBufferOut(conversion.Text(), produced, e);
            if (e->Test()) break;
        }
        // Only a full conversion buffer stops with input left and no error.
        if (source == sourceEnd || converter->LastError() != CharSetCvt::NONE || produced == 0)
            break;
    }
    if (converter->LastError() == CharSetCvt::NOMAPPING) ReportTranslationFailure(e);
    // What did not convert stays buffered: a cut character for the next
    // flush, or bytes that the failure above reports.
    const int left = static_cast<int>(sourceEnd - source);
    if (left > 0 && source != buffer.Text()) std::memmove(buffer.Text(), source, left);
    writeCount = left;
}

int FileIOUnicode::FillBuffer(Error *e)
{
    if (!converter) return FileIOBuffer::FillBuffer(e);
    readPointer = buffer.Text();
    readCount = 0;
    for (;;)
    {
        const int room = conversion.Size() - conversionCount;
        const int n = FileIOCompress::Read(conversion.Text() + conversionCount, room, e);
        if (n < 0 || e->Test()) return -1;
        conversionCount += n;
        if (conversionCount == 0) return 0;

        converter->ResetError();
        const char *source = conversion.Text();
        const char *sourceEnd = source + conversionCount;
        char *target = buffer.Text();
        char *targetEnd = target + buffer.Size();
        converter->Convert(&source, sourceEnd, &target, targetEnd);
        readCount = static_cast<int>(target - buffer.Text());
        const int error = converter->LastError();
        const bool atEnd = n < room;
        if (error == CharSetCvt::NOMAPPING)
            ReportTranslationFailure(e);
        else if (error == CharSetCvt::PARTIAL && atEnd && targetEnd - target > 3)
            ReportTranslationFailure(e);
        else if (error == CharSetCvt::NONE && readCount == 0 && source != sourceEnd)
            e->Set(MsgSupp::PartialCharacterTranslation);

        conversionCount = static_cast<int>(sourceEnd - source);
        if (conversionCount > 0 && source != conversion.Text())
            std::memmove(conversion.Text(), source, conversionCount);
        if (e->Test()) return -1;
        // A block that held only a mark, or the start of a character, is
        // no end of file: read on.
        if (readCount > 0 || n == 0) return readCount;
    }
}

void FileIOUnicode::Close(Error *e)
{
    if (converter && mode != FOM_READ && handle && writeCount > 0)
    {
        Error flush;
        FlushBuffer(&flush);
        // Bytes still waiting at the end are a character the text never
        // finished.
        if (!flush.Test() && writeCount > 0) ReportTranslationFailure(&flush);
        writeCount = 0;
        if (flush.GetSeverity() != E_EMPTY) e->Merge(flush);
    }
    FileIOBuffer::Close(e);
    conversionCount = 0;
    converter = nullptr;
}

// FileIOBuffer: line-end translation through one buffer (see fileiobuffer.h).
//
// Line types: 0 leaves bytes alone; 1 keeps CR on disk for LF; 2 keeps
// CR LF on disk for LF (a lone CR read stays); 3 reads CR LF and a lone CR
// as LF and writes LF unchanged.

#include "support/fileiobuffer.h"

#include <algorithm>
#include <cstring>

#include "support/error.h"
#include "support/md5.h"

// Translates line ends in memory between the caller and FileIOCompress, with one buffer serving
// both directions. Written text collects through BufferWrite and leaves by FlushBuffer and
// WriteBufferOut; read text arrives by FillBuffer and is translated as Read or ReadLine hands it
// out. For a gzip stream the base class unpacks what the caller writes and passes it back through
// WriteTranslated. Open and Close reset the counts and pending flags, and ResizeBuffer has an
// effect only while no file is open.
FileIOBuffer::FileIOBuffer(int lineType) : lineType(lineType)
{
    buffer.SetSize(BufferSize());
}

FileIOBuffer::~FileIOBuffer()
{
    // Buffered bytes go out while this class is still whole.
    Error dropped;
    // Virtual calls made from here reach this class's FlushBuffer, not a derived one, so a derived
    // class must close in its own destructor if its FlushBuffer is to run.
    Close(&dropped);
}

void FileIOBuffer::ResizeBuffer(int size)
{
    if (!handle && size > 0) buffer.SetSize(size);
}

void FileIOBuffer::AttachDigest(MD5 *d)
{
    if ((type & FTY_C_MASK) == FTY_C_GZIP_STREAM)
        rawDigest = d;
    else
        FileSys::AttachDigest(d);
}

void FileIOBuffer::ResetBuffer()
{
    readCount = 0;
    writeCount = 0;
    readPointer = buffer.Text();
    pendingLF = false;
    pendingCR = false;
}

void FileIOBuffer::Open(FileOpenMode m, Error *e)
{
    if ((type & FTY_C_MASK) == FTY_C_GZIP_STREAM) bufferOwner = this;
    ResetBuffer();
    FileIOCompress::Open(m, e);
}

// The base class Close ends a gzip file by calling this virtual method with a null buf, so that
// call must reach the compressor; BufferWrite would see a zero length and do nothing.
void FileIOBuffer::Write(const char *buf, int len, Error *e)
{
    // No block at all is the compressor's end of stream, not text.
    if ((type & FTY_C_MASK) == FTY_C_GZIP_STREAM || !buf)
        FileIOCompress::Write(buf, len, e);
    else
        BufferWrite(buf, len, e);
}

void FileIOBuffer::BufferWrite(const char *buf, int len, Error *e)
{
    const int size = buffer.Size();
    while (len > 0 || pendingLF)
    {
        if (writeCount >= size)
        {
            Error flush;
            FlushBuffer(&flush);
            if (flush.GetSeverity() != E_EMPTY) e->Merge(flush);
            if (flush.Test() || writeCount >= size) return;
        }
        char *out = buffer.Text() + writeCount;
        if (pendingLF)
        {
            *out = '\n';
            ++writeCount;
            pendingLF = false;
            continue;
        }
        int n = std::min(len, size - writeCount);
        if (lineType == LT_CR || lineType == LT_CRLF)
        {
            // One pass ends at the first LF. Under line type 2, "a\nb" first gives a and CR and
            // sets pendingLF, the next pass adds the LF, and the third copies b. The LF has a pass
            // of its own because the CR may have taken the last free byte.
            const char *lf = static_cast<const char *>(std::memchr(buf, '\n', n));
            if (lf)
            {
                n = static_cast<int>(lf - buf) + 1;
                std::memcpy(out, buf, n);
                out[n - 1] = '\r';
                pendingLF = lineType == LT_CRLF;
            }
            else
                std::memcpy(out, buf, n);
        }
        else
            std::memcpy(out, buf, n);
        writeCount += n;
        buf += n;
        len -= n;
    }
}

// Bytes of a gzip stream must not go to FileIOCompress::Write here: that method has already
// unpacked them and would try to unpack them again.
void FileIOBuffer::WriteBufferOut(const char *buf, int len, Error *e)
{
    // A gzip file is compressed on its way out, so that what is written
    // reads back through the same class.
    if (compressMode == 1)
        FileIOCompress::Write(buf, len, e);
    else
        WriteDirect(buf, len, e);
}

void FileIOBuffer::FlushBuffer(Error *e)
{
    if (writeCount > 0) WriteBufferOut(buffer.Text(), writeCount, e);
    // The count drops to zero even when the write failed, so a later flush or Close does not send
    // those bytes again.
    writeCount = 0;
}

void FileIOBuffer::WriteTranslated(const char *buf, int len, int flush, Error *e)
{
    BufferWrite(buf, len, e);
    if (flush)
    {
        while (writeCount > 0 && !e->Test())
        {
            const int before = writeCount;
            FlushBuffer(e);
            if (writeCount == before) break;
        }
    }
    if (rawDigest && len > 0) rawDigest->Update(buf, static_cast<size_t>(len));
}

int FileIOBuffer::FillBuffer(Error *e)
{
    readPointer = buffer.Text();
    const int n = FileIOCompress::Read(buffer.Text(), buffer.Size(), e);
    readCount = n > 0 ? n : 0;
    return n;
}

int FileIOBuffer::Read(char *buf, int len, Error *e)
{
    // A gzip-stream read gives compressed bytes: translating line ends in
    // them would corrupt the stream, so the stored text goes out as it is.
    if ((type & FTY_C_MASK) == FTY_C_GZIP_STREAM) return FileIOCompress::Read(buf, len, e);
    int delivered = 0;
    // A CR delivered as the last byte keeps the loop going even when buf is full, since only the
    // next byte on disk tells whether it belonged to a CR LF pair.
    while (delivered < len || pendingCR)
    {
        if (readCount == 0)
        {
            Error fill;
            const int n = FillBuffer(&fill);
            if (fill.GetSeverity() != E_EMPTY) e->Merge(fill);
            if (n < 0 || fill.Test())
            {
                pendingCR = false;
                return -1;
            }
            if (readCount == 0) break;
        }
        if (pendingCR)
        {
            pendingCR = false;
            // Under line type 2 the CR already in buf becomes LF and the LF on disk is skipped,
            // while a lone CR stays. Under type 3 the CR was delivered as LF, so a following LF is
            // just skipped. The index is valid because pendingCR is set only after this call has
            // delivered a byte.
            if (*readPointer == '\n')
            {
                ++readPointer;
                --readCount;
                if (lineType == LT_CRLF) buf[delivered - 1] = '\n';
            }
            continue;
        }
        int n = std::min(readCount, len - delivered);
        char *out = buf + delivered;
        if (lineType == LT_LF)
            std::memcpy(out, readPointer, n);
        else
        {
            const char *cr = static_cast<const char *>(std::memchr(readPointer, '\r', n));
            if (cr) n = static_cast<int>(cr - readPointer) + 1;
            std::memcpy(out, readPointer, n);
            if (cr)
            {
                if (lineType != LT_CRLF) out[n - 1] = '\n';
                pendingCR = lineType != LT_CR;
            }
        }
        readPointer += n;
        readCount -= n;
        delivered += n;
    }
    pendingCR = false;
    return delivered;
}

// Returns 1 when a line end was found, -1 for text that met the size limit or the end of the file
// first, and 0 on an error or when nothing is left. The line end is not stored. With a buffer size
// of 4, "abcde\n" comes as abcd with -1, then e with 1.
int FileIOBuffer::ReadLine(StrBuf *line, Error *e)
{
    line->Clear();
    const unsigned limit = static_cast<unsigned>(buffer.Size());
    bool any = false;
    bool heldCR = false; // a CR ended the last block: its meaning waits
    for (;;)
    {
        if (readCount == 0)
        {
            Error fill;
            const int n = FillBuffer(&fill);
            if (fill.GetSeverity() != E_EMPTY) e->Merge(fill);
            if (n < 0 || fill.Test())
            {
                line->Terminate();
                return 0;
            }
            if (readCount == 0)
            {
                if (heldCR && lineType == LT_LF_ANYREAD)
                {
                    line->Terminate();
                    return 1;
                }
                if (heldCR) line->Extend('\r');
                line->Terminate();
                return any ? -1 : 0;
            }
        }
        if (heldCR)
        {
            heldCR = false;
            if (*readPointer == '\n' || lineType == LT_LF_ANYREAD)
            {
                if (*readPointer == '\n')
                {
                    ++readPointer;
                    --readCount;
                }
                line->Terminate();
                return 1;
            }
            line->Extend('\r');
            continue;
        }
        if (line->Length() >= limit)
        {
            line->Terminate();
            return -1;
        }

        const int n = std::min(readCount, static_cast<int>(limit - line->Length()));
        int stop = -1;
        for (int i = 0; i < n; ++i)
        {
            const char c = readPointer[i];
            if (c == '\n' || (c == '\r' && lineType != LT_LF))
            {
                stop = i;
                break;
            }
        }
        any = true;
        if (stop < 0)
        {
            line->Extend(readPointer, n);
            readPointer += n;
            readCount -= n;
            continue;
        }
        const char c = readPointer[stop];
        line->Extend(readPointer, stop);
        readPointer += stop + 1;
        readCount -= stop + 1;
        if (c == '\n' || lineType == LT_CR)
        {
            line->Terminate();
            return 1;
        }
        // A CR under line types 2 and 3: CR LF ends the line; a lone CR is
        // text under type 2 and a line end under type 3.
        if (readCount == 0)
        {
            // The deciding byte is in the next block, and refilling overwrites this one, so the CR
            // is carried over as a flag.
            heldCR = true;
            continue;
        }
        if (*readPointer == '\n' || lineType == LT_LF_ANYREAD)
        {
            if (*readPointer == '\n')
            {
                ++readPointer;
                --readCount;
            }
            line->Terminate();
            return 1;
        }
        line->Extend('\r');
    }
}

void FileIOBuffer::Seek(int64_t offset, Error *e)
{
    // Written bytes go out first, whatever the mode they were written in.
    if (writeCount > 0) FlushBuffer(e);
    if (!e->Test()) FileIOCompress::Seek(offset, e);
    ResetBuffer();
}

// For a plain file the base position counts whole blocks, so bytes waiting to be written are added
// and bytes read ahead are taken off: 4096 read with 4000 unused gives 96. The result counts bytes
// as they are on disk, not as translated.
int64_t FileIOBuffer::Position()
{
    if (mode != FOM_READ) return FileIOCompress::Position() + writeCount;
    return FileIOCompress::Position() - readCount;
}

void FileIOBuffer::Close(Error *e)
{
    // A gzip stream is left to FileIOCompress::Close, which hands over its last unpacked block
    // before it has the buffer emptied. For other types the flush must come first, because that
    // Close ends the gzip data and closes the handle.
    if ((type & FTY_C_MASK) != FTY_C_GZIP_STREAM)
    {
        Error flush;
        while (writeCount > 0 && !flush.Test())
        {
            const int before = writeCount;
            FlushBuffer(&flush);
            if (writeCount == before) break;
        }
        if (flush.GetSeverity() != E_EMPTY) e->Merge(flush);
    }
    FileIOCompress::Close(e);
    ResetBuffer();
}

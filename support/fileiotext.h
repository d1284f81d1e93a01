// The text file classes: line ends, appends and character sets between the
// disk and the rest of the system, which sees LF line ends and (in a
// Unicode-mode client) UTF-8.
//
// FileIOBuffer (FTY_TEXT) translates line ends through one buffer;
// FileIOAppend (FTY_APPEND) lands every write at the end of the file as
// one piece under an exclusive byte-range lock, so several processes can
// append to one log; FileIOUnicode (FTY_UNICODE) also converts the content
// with a converter the caller gives; FileIOUTF16 (FTY_UTF16) and FileIOUTF8
// (FTY_UTF8) make their own converters.  All sit on FileIOCompress, so a
// text file may also be a gzip file (compressed both ways) or a gzip
// stream.

#pragma once

#include "support/fileio.h"

class CharSetCvt;

class FileIOBuffer : public FileIOCompress
{
public:
    explicit FileIOBuffer(int lineType);
    ~FileIOBuffer() override;

    void ResizeBuffer(int size) override;
    void AttachDigest(MD5 *d) override;
    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    void Close(Error *e) override;
    void Seek(int64_t offset, Error *e) override;
    int64_t Position() override;
    int ReadLine(StrBuf *line, Error *e) override;

    // Writes the buffered bytes to the file.
    virtual void FlushBuffer(Error *e);
    // Refills the buffer from the file: the bytes now buffered, -1 on error.
    virtual int FillBuffer(Error *e);

    // Translates line ends and buffers the bytes.
    void BufferWrite(const char *buf, int len, Error *e);

    int LineTypeValue() const { return lineType; }

protected:
    // The uncompressed side of a gzip-stream write: BufferWrite, and with
    // flush set the buffer is emptied.  The raw digest sees these bytes.
    void WriteTranslated(const char *buf, int len, int flush, Error *e) override;
    // The buffered bytes' way to disk: through the compressor for a gzip
    // file, straight to the handle otherwise.
    void WriteBufferOut(const char *buf, int len, Error *e);
    void ResetBuffer();

    int readCount = 0;
    int writeCount = 0;
    int lineType;
    FixedBuffer buffer;
    char *readPointer = nullptr;
    MD5 *rawDigest = nullptr;
    bool pendingLF = false; // written: a CR went out, its LF follows
    bool pendingCR = false; // read: the last byte delivered was a CR
};

class FileIOAppend : public FileIOBuffer
{
public:
    explicit FileIOAppend(int lineType) : FileIOBuffer(lineType) {}

    void Open(FileOpenMode mode, Error *e) override;
    // One locked append of the whole block.
    void Write(const char *buf, int len, Error *e) override;
    void Close(Error *e) override;
    int64_t FileSize() override;
    int64_t SharedSize() override;
    // Moves the content to target (read-only) and leaves this file empty
    // under its own name, holding the exclusive lock over both steps so no
    // append falls between them.
    void Rename(FileSys *target, Error *e) override;
};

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

class FileIOUTF8 : public FileIOUTF16
{
public:
    explicit FileIOUTF8(int lineType);

protected:
    void SetContentCharSetOfKind() override;
    CharSetCvt *MakeConverter(FileOpenMode mode) override;
};

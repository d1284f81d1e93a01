// FileIOBuffer (kind FTY_TEXT): a text file whose line ends are translated
// through one buffer between the disk and the rest of the system, which
// sees LF line ends.  It is the base of the other text file classes
// (FileIOAppend, FileIOUnicode, FileIOUTF16, FileIOUTF8), and sits on
// FileIOCompress, so a text file may also be a gzip file (compressed both
// ways) or a gzip stream.

#pragma once

#include "support/fileio.h"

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

// The file classes under FileSys that do their own I/O.
//
// FileIOEmpty swallows everything; FileIO is everything that works on the
// path alone (status, times, permissions, attributes, renaming, deleting);
// FileIOBinary moves raw bytes through a handle (filehandle.h), with its
// variants for resource files and directories; FileIOCompress puts gzip on
// the way to or from the disk.  The text classes build on FileIOCompress in
// a header of their own, as do links and AppleDouble pairs on FileIO.
#pragma once

#include "support/filesys.h"

class Gzip;

// Kind FTY_EMPTY: reads give nothing, writes are dropped.
class FileIOEmpty : public FileSys
{
public:
    using FileSys::ChmodTime;
    using FileSys::Truncate;

    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    void Close(Error *e) override;
    int Stat() override;
    int64_t StatModeTime() override;
    int64_t StatAccessTime() override;
    void Truncate(int64_t offset, Error *e) override;
    void Truncate(Error *e) override;
    void Unlink(Error *e = nullptr) override;
    void Rename(FileSys *target, Error *e) override;
    void Chmod(FilePermission perm, Error *e) override;
    void ChmodTime(Error *e) override;
    void ChmodTime(int64_t time, Error *e) override;
};

// The operations on the path: status, times, permissions, attributes,
// renaming and deleting.  Opening, reading and writing are left to the
// classes below.
class FileIO : public FileSys
{
public:
    using FileSys::ChmodTime;
    using FileSys::Truncate;

    FileIO();
    ~FileIO() override;

    int Stat() override;
    int64_t StatModeTime() override;
    int64_t StatAccessTime() override;
    PreciseDateTime StatModeTimePrecise() override;
    void Truncate(int64_t offset, Error *e) override;
    void Truncate(Error *e) override;
    void Unlink(Error *e = nullptr) override;
    void Rename(FileSys *target, Error *e) override;
    void Chmod(FilePermission perm, Error *e) override;
    void ChmodTime(Error *e) override;
    void ChmodTime(const PreciseDateTime &t, Error *e) override;
    void SetAttributes(int attrs, Error *e) override;
    void SetExtendedAttribute(const StrPtr &name, const StrPtr *value, Error *e) override;
    void GetExtendedAttribute(const StrPtr &name, StrBuf *value, Error *e) override;
    void GetExtendedAttributes(StrDict *attrs, Error *e) override;
    int OwnerId() override;
    void QuerySize(int64_t *size) override;
    void ChmodTime(int64_t time, Error *e) override;

    // Steps of Rename.
    virtual void MoveSourceAside(StrBuf *source, FileSys *target, Error *e);
    virtual void ClearTargetDirectory(StrBuf *source, FileSys *target, Error *e);
    // One platform rename; 0 on success.
    virtual int RenamePath(const StrPtr &from, const StrPtr &to, FileSys *target);

    // The process umask, read once per process.
    static int Umask();
};

// Raw bytes through a handle.  The path "-" is standard input for reading
// and standard output for writing.
class FileIOBinary : public FileIO
{
public:
    FileIOBinary() = default;
    ~FileIOBinary() override;

    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    void Close(Error *e) override;
    void Seek(int64_t offset, Error *e) override;
    int64_t Position() override;
    int64_t FileSize() override;
    void QuerySize(int64_t *size) override;
    int OpenWasRefused() override;
    HandleRecord *Handle() override;

protected:
    // Open with the given open flags: the exclusive create, the size hint and
    // the flush of standard output for "-" are asked for by the caller.
    void OpenWithFlags(FileOpenMode mode, int flags, int useSizeHint, int flushStdout, Error *e);

    HandleRecord *handle = nullptr;
    int isStd = 0;
    int64_t position = 0;
    int lastOpenError = 0;
};

// Kind FTY_RESOURCE: exactly a binary file.
class FileIOResource : public FileIOBinary
{
};

// Kind FTY_DIRECTORY: opening, reading and writing do nothing; a directory
// marked delete-on-close is removed with everything in it.
class FileIODir : public FileIOBinary
{
public:
    ~FileIODir() override;

    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    void Close(Error *e) override;
    void CloseAndDiscard() override;
};

// gzip on the way to or from the disk: FTY_C_GZIP_FILE keeps gzip data on
// disk and gives and takes plain bytes; FTY_C_GZIP_STREAM keeps the plain
// file on disk and gives and takes a gzip stream; any other value passes the
// bytes unchanged.
class FileIOCompress : public FileIOBinary
{
public:
    FileIOCompress();
    ~FileIOCompress() override;

    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    void Close(Error *e) override;
    // Compressed modes only go forward: the bytes up to offset are read and
    // dropped, so the next read starts exactly at offset.
    void Seek(int64_t offset, Error *e) override;
    int64_t Position() override;

    // The size of what Read gives, worked out once per object; -1 when the
    // file cannot be read.
    virtual int64_t StreamSize();
    // Straight to the handle, past compression and line translation.
    virtual void WriteDirect(const char *buf, int len, Error *e);

protected:
    // Where the uncompressed output of a FTY_C_GZIP_STREAM write goes when a
    // text class owns the buffer (bufferOwner): the text class overrides it
    // to translate line ends; here it is a plain binary write.
    virtual void WriteTranslated(const char *buf, int len, int flush, Error *e);

    int compressMode = 0; // 0 none, 1 gzip file, 2 gzip stream
    Gzip *gzip = nullptr;
    FixedBuffer block;
    int64_t delivered = 0;
    int64_t streamSize = -1;
    FileIOCompress *bufferOwner = nullptr;

private:
    void FreeStream();
    void FlushBlock(Error *e);
    int streamDone = 0; // reads: the stream has ended
    int inputAtEnd = 0; // gzip-stream reads: the plain file is used up
};

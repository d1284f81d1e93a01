// Apple files (FTY_M_APPLE) kept as a pair on disk: the data fork in the
// file itself and every other entry in an AppleDouble header file named
// with "%" before the last path component ("d/f" has the header "d/%f").
//
// Writing takes an AppleSingle stream: the data fork goes to the data file,
// everything else to the header file on Close.  Reading gives the pair back
// as one AppleSingle stream.

#pragma once

#include <memory>

#include "support/appleforksplit.h"
#include "support/fileio.h"

class FileIOApple : public FileIO
{
public:
    using FileIO::ChmodTime;
    using FileIO::Truncate;

    FileIOApple();
    ~FileIOApple() override;

    void Set(const StrPtr &name, Error *e) override;
    void Set(const StrPtr &name) override;
    void Open(FileOpenMode mode, Error *e) override;
    void Write(const char *buf, int len, Error *e) override;
    int Read(char *buf, int len, Error *e) override;
    void Close(Error *e) override;
    int Stat() override;
    int64_t StatModeTime() override;
    int64_t StatAccessTime() override;
    PreciseDateTime StatModeTimePrecise() override;
    void Truncate(Error *e) override;
    void Unlink(Error *e = nullptr) override;
    void Rename(FileSys *target, Error *e) override;
    void Chmod(FilePermission perm, Error *e) override;
    void ChmodTime(const PreciseDateTime &t, Error *e) override;
    void ChmodTime(int64_t time, Error *e) override;
    bool IsPrivate(int level) override;

    const StrPtr &HeaderPath() const { return headerFile.GetPathText(); }

private:
    // Takes the data fork (id 1) into the data file.
    class DataFork : public AppleFork
    {
    public:
        explicit DataFork(FileSys *f) : file(f) {}
        bool IsAccepted(uint32_t id) override { return id == 1; }
        void WriteOpen(uint32_t id, Error *e) override { file->Open(FOM_WRITE, e); }
        void Write(const char *buf, int len, Error *e) override { file->Write(buf, len, e); }
        void WriteClose(Error *e) override { file->Close(e); }

    private:
        FileSys *file;
    };

    class Part : public FileIOBinary
    {
    public:
        const StrPtr &GetPathText() const { return path; }
    };

    void Name(const StrPtr &name);
    void Prepare(FileSys *f);

    AppleForkSplit split;
    std::unique_ptr<AppleForkCombine> combine;
    std::unique_ptr<DataFork> dataFork;
    Part dataFile;
    Part headerFile;
};

// FileIOAppend (kind FTY_APPEND): a text file every write of which lands at
// the end of the file as one piece under an exclusive byte-range lock, so
// several processes can append to one log without interleaving.

#pragma once

#include "support/fileiobuffer.h"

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

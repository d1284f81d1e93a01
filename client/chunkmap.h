// ChunkMap: the content-defined chunks of a file and the byte buffer that
// carries them to and from the server.
//
// A large file is cut with a rolling gear hash into chunks of 128000 to
// 1024000 bytes whose ends depend only on the nearby content, so an edit
// moves only the chunks around it.  Each chunk is a 36-byte record (length,
// BLAKE3 digest) in the map buffer, which ends with a BLAKE3 digest of all
// bytes before it.  The send service builds the local map, checks the
// server's map, and sends only the chunks the server's map lacks.

#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "support/strbuf.h"
#include "support/vvartree.h"

class Error;
class FileSys;
class MD5;

struct ChunkRecord
{
    StrBuf digest; // 64 upper-case hexadecimal digits
    uint32_t length = 0;
    uint64_t offset = 0; // position of the chunk in the file
};

class ChunkMap
{
public:
    static constexpr unsigned char Version = 0;
    static constexpr size_t MinimumChunk = 128000;
    static constexpr size_t AverageChunk = 256000;
    static constexpr size_t MaximumChunk = 1024000;
    static constexpr uint64_t Threshold = 0x83122b7bd129ull;
    static constexpr size_t ReadBlock = 65536;
    static constexpr size_t RecordSize = 36;
    static constexpr size_t DigestSize = 32;
    static constexpr size_t BatchRecords = 9999;

    // Chunk records ordered by digest text, then length; records with the
    // same digest and length are equal whatever their offsets.
    class ChunkVTree : public VVarTree
    {
    public:
        ~ChunkVTree() override;
        int Compare(const void *a, const void *b) override;
        void *Copy(const void *item) override;
        void Delete(void *item) override;
        void Format(const void *item, StrBuf *out) override;
    };

    // An empty map with a buffer of its own.
    ChunkMap();
    // Borrows a received buffer (which must outlive the map) and validates
    // it; on failure e is set and the map must not be used.
    ChunkMap(StrBuf *received, Error *e);
    ~ChunkMap();
    ChunkMap(const ChunkMap &) = delete;
    ChunkMap &operator=(const ChunkMap &) = delete;

    StrBuf *Buffer() { return buffer; }
    uint64_t RecordCount() const { return recordCount; }

    // Fills the buffer from the whole of an open file in one pass, feeding
    // every byte to md5 when given; the file's position is kept.  Read
    // errors land in e and the map still ends with a digest of what was read.
    void Generate(FileSys *file, Error *e, MD5 *md5 = nullptr);

    [[nodiscard]] bool Validate(const char *source, const char *file, Error *e);

    // The next record with its offset; false after the last.
    bool Next(ChunkRecord *record);
    void Rewind();

    // New trees, owned by the caller.
    ChunkVTree *Tree(Error *e);
    // The records of this map that the other map does not hold, with this
    // map's offsets.
    ChunkVTree *Missing(ChunkMap *other, Error *e);

    // The length of the chunk that starts the n bytes at data (the cut
    // rule; the caller passes at least MaximumChunk bytes unless the input
    // has ended).
    static size_t CutLength(const unsigned char *data, size_t n);

private:
    static constexpr size_t NoCursor = static_cast<size_t>(-1);

    StrBuf *buffer;
    bool owned;
    uint64_t recordCount = 0;
    unsigned char storedDigest[DigestSize] = {};
    size_t cursor = NoCursor;
    uint64_t runningOffset = 0;
    std::mutex lock;
};

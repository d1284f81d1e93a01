// The chunker, the map buffer format and the comparison of two maps.

#include "client/chunkmap.h"

#include <blake3.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "support/error.h"
#include "support/filesys.h"
#include "support/md5.h"
#include "support/msgcatalog.h"

namespace
{

// One 64-bit value per byte value, added into the rolling hash of CutLength. A changed entry moves
// the cuts, so chunks of the same content would no longer match those in existing maps.
const uint64_t gear[256] = {
#include "client/chunkgeartable.inc"
};

// Lowest byte first whatever the host's byte order, since these bytes are hashed and exchanged:
// 0x00012345 is stored as 45 23 01 00.
void PutLength(unsigned char *out, uint32_t n)
{
    out[0] = static_cast<unsigned char>(n);
    out[1] = static_cast<unsigned char>(n >> 8);
    out[2] = static_cast<unsigned char>(n >> 16);
    out[3] = static_cast<unsigned char>(n >> 24);
}

// The casts come before the shifts because a byte promotes to signed int, where a top byte of 0x80
// or more would not fit after << 24.
uint32_t GetLength(const unsigned char *in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

void HexUpper(const unsigned char *bytes, size_t n, StrBuf *out)
{
    static const char digits[] = "0123456789ABCDEF";
    out->Clear();
    char *p = out->Alloc(static_cast<unsigned>(2 * n));
    for (size_t i = 0; i < n; ++i)
    {
        p[2 * i] = digits[bytes[i] >> 4];
        p[2 * i + 1] = digits[bytes[i] & 15];
    }
    out->Terminate();
}

void FormatError(Error *e, const char *source, const char *file, const char *what)
{
    e->Set(MsgDm::ChunkMapFormatErrorSource) << source << file << what;
}

} // namespace

// Clear has to run here: once a base destructor is running, virtual calls no longer reach this
// class's Delete.
ChunkMap::ChunkVTree::~ChunkVTree()
{
    Clear();
}

// Orders by digest, then by length. The offset is left out on purpose, so the same content at two
// places in a file is one key and Missing can match chunks that have moved.
int ChunkMap::ChunkVTree::Compare(const void *a, const void *b)
{
    const auto *x = static_cast<const ChunkRecord *>(a);
    const auto *y = static_cast<const ChunkRecord *>(b);
    size_t n = x->digest.Length() < y->digest.Length() ? x->digest.Length() : y->digest.Length();
    int c = std::memcmp(x->digest.Text(), y->digest.Text(), n);
    if (c == 0 && x->digest.Length() != y->digest.Length())
        c = x->digest.Length() < y->digest.Length() ? -1 : 1;
    if (c != 0) return c < 0 ? -1 : 1;
    if (x->length == y->length) return 0;
    return x->length < y->length ? -1 : 1;
}

// Stored items must be independent copies: Tree passes the same local record for every Put, and
// Missing deletes the tree its items came from.
void *ChunkMap::ChunkVTree::Copy(const void *item)
{
    const auto *from = static_cast<const ChunkRecord *>(item);
    auto *to = new ChunkRecord;
    to->digest = from->digest;
    to->length = from->length;
    to->offset = from->offset;
    return to;
}

void ChunkMap::ChunkVTree::Delete(void *item)
{
    delete static_cast<ChunkRecord *>(item);
}

void ChunkMap::ChunkVTree::Format(const void *item, StrBuf *out)
{
    const auto *r = static_cast<const ChunkRecord *>(item);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %u %llu", r->length,
                  static_cast<unsigned long long>(r->offset));
    out->Clear();
    out->Append(&r->digest);
    out->Append(numbers);
}

ChunkMap::ChunkMap() : buffer(new StrBuf), owned(true) {}

// The buffer stays the caller's and must outlive the map. A constructor cannot return the result
// of Validate, so the caller has to test e before using the map.
ChunkMap::ChunkMap(StrBuf *received, Error *e) : buffer(received), owned(false)
{
    (void)Validate("SetBuf", "", e);
}

ChunkMap::~ChunkMap()
{
    if (owned) delete buffer;
}

// Returns the length of the first chunk in data, at most MaximumChunk. Unless the data ends there,
// n must be at least MaximumChunk, or the cut would depend on how much had been read. A cut at p
// leaves data[p] to the next chunk.
size_t ChunkMap::CutLength(const unsigned char *data, size_t n)
{
    if (n <= MinimumChunk) return n;
    size_t end = n < MaximumChunk ? n : MaximumChunk;

    // The start value has no effect once 64 bytes are hashed: each step shifts left by one, so
    // older input has left the 64-bit word. That is why warming up on the last 64 bytes before the
    // minimum is enough.
    uint64_t h = ~0ull;
    for (size_t i = MinimumChunk > 64 ? MinimumChunk - 64 : 0; i < MinimumChunk; ++i)
        h = (h << 1) + gear[data[i]];

    // Failing a hash at most T, the cut goes where the hash's highest set
    // bit was lowest: the mask holds every bit above it.
    uint64_t mask = 0;
    size_t candidate = end;
    for (size_t p = MinimumChunk; p < end; ++p)
    {
        // Passes when no bit of h lies above the top bit of the best hash so far. With top bits
        // 45, 44, 50 the candidate moves to the second position and stays; a tie moves it to the
        // later one. A hash within Threshold cannot be missed here, as it is smaller than the
        // candidate's.
        if ((mask & h) == 0)
        {
            if (h <= Threshold) return p;
            candidate = p;
            mask = ~0ull;
            while (mask & h)
                mask <<= 1;
        }
        h = (h << 1) + gear[data[p]];
    }
    return (mask & h) ? candidate : end;
}

// Writes the version byte, the records and a digest over both, feeding the buffer and mapHasher
// the same bytes in the same order so that Validate can recompute it. After a read error the
// buffer still holds a well-formed map of the part that was read, so the caller must test e. An
// md5, if given, receives the chunked bytes in file order.
void ChunkMap::Generate(FileSys *file, Error *e, MD5 *md5)
{
    int64_t position = file->Position();
    file->Seek(0, e);
    if (e->Test()) return;

    blake3_hasher mapHasher;
    blake3_hasher_init(&mapHasher);
    const unsigned char version = Version;
    blake3_hasher_update(&mapHasher, &version, 1);
    buffer->Clear();
    buffer->Extend(static_cast<char>(version));

    std::vector<unsigned char> batch((BatchRecords + 1) * RecordSize);
    size_t batchCount = 0;
    auto flush = [&]
    {
        if (!batchCount) return;
        blake3_hasher_update(&mapHasher, batch.data(), batchCount * RecordSize);
        buffer->Extend(reinterpret_cast<const char *>(batch.data()),
                       static_cast<int>(batchCount * RecordSize));
        batchCount = 0;
    };
    auto record = [&](const unsigned char *chunk, size_t length)
    {
        if (batchCount == BatchRecords) flush();
        unsigned char *r = batch.data() + batchCount * RecordSize;
        PutLength(r, static_cast<uint32_t>(length));
        blake3_hasher chunkHasher;
        blake3_hasher_init(&chunkHasher);
        blake3_hasher_update(&chunkHasher, chunk, length);
        blake3_hasher_finalize(&chunkHasher, r + 4, DigestSize);
        ++batchCount;
        if (md5) md5->Update(chunk, length);
    };

    // Bytes [start, filled) are the unchunked rest.  The rest moves to the
    // front only when the next block would not fit, so the steady state
    // copies nothing.
    std::vector<unsigned char> data(2 * MaximumChunk);
    size_t start = 0;
    size_t filled = 0;
    for (;;)
    {
        // The loop below leaves fewer than MaximumChunk bytes, so after the move more than half of
        // the buffer is free; ReadBlock has to fit in that.
        if (data.size() - filled < ReadBlock)
        {
            std::memmove(data.data(), data.data() + start, filled - start);
            filled -= start;
            start = 0;
        }
        int got = file->Read(reinterpret_cast<char *>(data.data() + filled),
                             static_cast<int>(ReadBlock), e);
        if (got <= 0 || e->Test()) break;
        filled += static_cast<size_t>(got);
        while (filled - start >= MaximumChunk)
        {
            size_t length = CutLength(data.data() + start, filled - start);
            record(data.data() + start, length);
            start += length;
        }
    }
    // The tail is shorter than MaximumChunk but may still split into several chunks. CutLength
    // returns at least 1 for a non-empty rest, so this ends.
    while (filled > start)
    {
        size_t length = CutLength(data.data() + start, filled - start);
        record(data.data() + start, length);
        start += length;
    }
    // The last partial batch must reach the hasher before it is finalized.
    flush();

    unsigned char mapDigest[DigestSize];
    blake3_hasher_finalize(&mapHasher, mapDigest, DigestSize);
    buffer->Extend(reinterpret_cast<const char *>(mapDigest), DigestSize);
    buffer->Terminate();
    recordCount = (buffer->Length() - 1 - DigestSize) / RecordSize;
    Rewind();

    // The position is put back even after a read error, which the caller
    // finds in e; a fresh Error keeps the seek from hiding it.
    Error seekError;
    file->Seek(position, e->Test() ? &seekError : e);
}

// The size checks come first because the later subtractions are unsigned and would wrap on a short
// buffer. A version byte and a digest alone pass, as the map of an empty file. On failure
// recordCount and the cursor keep their old values.
bool ChunkMap::Validate(const char *source, const char *file, Error *e)
{
    size_t length = buffer->Length();
    const auto *bytes = reinterpret_cast<const unsigned char *>(buffer->Text());
    if (length <= DigestSize)
    {
        FormatError(e, source, file, "minimum size");
        return false;
    }
    if ((length - 1 - DigestSize) % RecordSize != 0)
    {
        FormatError(e, source, file, "bad chunk space");
        return false;
    }
    if (bytes[0] != Version)
    {
        FormatError(e, source, file, "unsupported version!");
        return false;
    }
    std::memcpy(storedDigest, bytes + length - DigestSize, DigestSize);
    unsigned char computed[DigestSize];
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes, length - DigestSize);
    blake3_hasher_finalize(&hasher, computed, DigestSize);
    // Only the first 24 bytes are compared: peers that write the last
    // eight differently still interoperate.
    if (std::memcmp(computed, storedDigest, 24) != 0)
    {
        FormatError(e, source, file, "digest mismatch!");
        return false;
    }
    recordCount = (length - 1 - DigestSize) / RecordSize;
    Rewind();
    return true;
}

void ChunkMap::Rewind()
{
    std::lock_guard<std::mutex> guard(lock);
    cursor = NoCursor;
    runningOffset = 0;
}

// Offsets are not stored in the map but summed from the lengths: records of 100 and 250 bytes get
// offsets 0 and 100. The lock covers the cursor and that sum, which must advance together; the
// digest is read after it is released, so the buffer must not change meanwhile.
bool ChunkMap::Next(ChunkRecord *record)
{
    const unsigned char *digest;
    {
        std::lock_guard<std::mutex> guard(lock);
        size_t length = buffer->Length();
        if (length == 0) return false;
        if (cursor == NoCursor) cursor = 1;
        if (length < DigestSize || cursor >= length - DigestSize) return false;
        if (cursor + RecordSize > length - DigestSize)
        {
            std::fputs("past buffer!\n", stderr);
            return false;
        }
        const auto *at = reinterpret_cast<const unsigned char *>(buffer->Text()) + cursor;
        record->length = GetLength(at);
        record->offset = runningOffset;
        runningOffset += record->length;
        cursor += RecordSize;
        digest = at + 4;
    }
    HexUpper(digest, DigestSize, &record->digest);
    return true;
}

// Walks the map with the shared cursor, so an iteration in progress through Next is lost. The
// caller owns the tree, which is incomplete if e is set.
ChunkMap::ChunkVTree *ChunkMap::Tree(Error *e)
{
    auto *tree = new ChunkVTree;
    Rewind();
    ChunkRecord record;
    while (Next(&record))
    {
        tree->Put(&record, e, VVarTree::PutEither);
        if (e->Test()) break;
    }
    Rewind();
    return tree;
}

// Returns the chunks of this map that other lacks, each once: A, B, A against B, C gives A. Both
// maps are rewound. The caller owns the result and must test e, since an error leaves it partial
// or empty.
ChunkMap::ChunkVTree *ChunkMap::Missing(ChunkMap *other, Error *e)
{
    ChunkVTree *mine = Tree(e);
    ChunkVTree *theirs = other->Tree(e);
    auto *missing = new ChunkVTree;
    for (VarTreeNode *n = mine->FirstNode(); n && !e->Test(); n = mine->NextNode(n))
    {
        if (!theirs->Get(n->Item())) missing->Put(n->Item(), e, VVarTree::PutEither);
    }
    delete mine;
    delete theirs;
    return missing;
}

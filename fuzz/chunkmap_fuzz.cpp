// Fuzz target for the chunk map reader: any received buffer either fails
// validation or walks to its end with offsets that add up, and the trees
// built from it hold no more records than it has.  The input is tried as
// it is and with its own BLAKE3 digest appended, so that the walk is
// reached for almost every input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <blake3.h>

#include "client/chunkmap.h"
#include "support/error.h"
#include "support/strbuf.h"

namespace
{

void Check(StrBuf &buffer)
{
    Error e;
    ChunkMap map(&buffer, &e);
    if (e.Test()) return;

    uint64_t records = 0;
    uint64_t offset = 0;
    ChunkRecord r;
    while (map.Next(&r))
    {
        if (r.offset != offset || r.digest.Length() != 64) std::abort();
        offset += r.length;
        ++records;
    }
    if (records != map.RecordCount()) std::abort();

    std::unique_ptr<ChunkMap::ChunkVTree> tree(map.Tree(&e));
    std::unique_ptr<ChunkMap::ChunkVTree> missing(map.Missing(&map, &e));
    if (static_cast<uint64_t>(tree->Count()) > records || missing->Count() != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    StrBuf buffer;
    buffer.Set(reinterpret_cast<const char *>(data), static_cast<unsigned>(size));
    Check(buffer);

    unsigned char digest[32];
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, data, size);
    blake3_hasher_finalize(&hasher, digest, sizeof digest);
    buffer.Append(reinterpret_cast<const char *>(digest), sizeof digest);
    Check(buffer);
    return 0;
}

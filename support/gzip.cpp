// Gzip streams over zlib's raw deflate: the header and trailer are ours, the
// compressed data is zlib's, read from and written to the caller's windows.

#include "support/gzip.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <zlib.h>

#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

namespace
{

// Steps of the state machine.
enum
{
    // The current step is kept in the object because either window can run out in mid-stream.
    // Compress and Uncompress share it and both begin here, so one object serves one direction.
    stepStart = 0,
    // compression
    stepDeflate = 1,
    stepFinish = 2,
    stepTrailer = 3,
    stepDone = 4,
    // decompression
    stepHeader = 5,
    // Visited again after each optional header field until no handled flag is left.
    stepFlags = 6,
    stepExtraLength = 7,
    stepExtraSkip = 8,
    stepSkipText = 9,
    stepInflate = 10,
    stepCheckTrailer = 11,
    stepEnd = 12,
    stepFailed = 13
};

// Bits of the flag byte in a gzip header; the ones for optional fields are cleared as their fields
// are dealt with.
enum
{
    flagHeaderCrc = 0x02,
    flagExtra = 0x04,
    flagName = 0x08,
    flagComment = 0x10,
    flagReserved = 0xE0
};

// The fourth byte, the flags, is zero, so no optional fields follow and the deflate data begins
// right after these ten bytes.
const unsigned char header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};

// Lowest byte first, whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
void PutLittleEndian(unsigned char *p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t GetLittleEndian(const unsigned char *p)
{
    // Each byte is widened before the shift; as a plain int, a high top byte shifted by 24 would
    // reach the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// zlib counts window sizes in uInt; larger windows are taken in slices.
uInt Clamp(size_t n)
{
    return static_cast<uInt>(std::min<size_t>(n, 1u << 30));
}

size_t Room(const char *position, const char *end)
{
    // A null window counts as having no room, so callers need no separate test.
    return position && end > position ? static_cast<size_t>(end - position) : 0;
}

} // namespace

Gzip::Gzip() : stream(new z_stream{})
{
    // The allocators must be in place before the init calls, which already allocate through them.
    stream->zalloc = &Gzip::Alloc;
    stream->zfree = &Gzip::Free;
    stream->opaque = nullptr;
}

Gzip::~Gzip()
{
    // The flags say which zlib state is still live; a failed init or a finished deflate has
    // cleared its flag, so nothing is ended twice.
    if (inflateStarted) inflateEnd(stream);
    if (deflateStarted) deflateEnd(stream);
    delete stream;
}

void *Gzip::Alloc(void *, unsigned items, unsigned size)
{
    // zlib is C: an exception must not cross it, so a failed allocation is
    // handed back as null and zlib reports it as its own error.
    if (size != 0 && items > SIZE_MAX / size) return Z_NULL;
    // Allocated as an unsigned char array, which Free must delete in the same form.
    return new (std::nothrow) unsigned char[size_t(items) * size];
}

void Gzip::Free(void *, void *address)
{
    delete[] static_cast<unsigned char *>(address);
}

int Gzip::Fail(const ErrorId &id, Error *e)
{
    e->Set(id);
    step = stepFailed;
    // The result 0 is also that of a finished stream, so the caller must check e. The failed step
    // makes later calls return 0 too.
    return 0;
}

// Returns 1 while the caller should refill or drain a window and call again, 0 once the stream is
// complete or has failed. A null inputPosition marks the end of the data; an empty window that is
// not null just means more is to come.
int Gzip::Compress(Error *e)
{
    for (;;)
    {
        // Header and trailer bytes wait in buffer and may be spread over several windows: with 3
        // bytes of room, 3 of the header's 10 go out now and 7 on later calls.
        if (PendingLeft())
        {
            size_t n = std::min(Room(outputPosition, outputEnd),
                                static_cast<size_t>(pendingEnd - pendingPosition));
            if (n) std::memcpy(outputPosition, pendingPosition, n);
            outputPosition += n;
            pendingPosition += n;
            if (PendingLeft()) return 1;
        }
        // A full window takes no more; the caller drains it and calls again.
        if ((step == stepDeflate || step == stepFinish) && Room(outputPosition, outputEnd) == 0)
            return 1;

        switch (step)
        {
        case stepStart:
            deflateStarted = 1;
            crc = crc32(0, Z_NULL, 0);
            // Negative window bits ask zlib for raw deflate with a 32 KB window, without its own
            // header and trailer, which would clash with the gzip ones.
            if (deflateInit2(stream, Tunables::Get(T_ZLIB_COMPRESSION_LEVEL), Z_DEFLATED, -15, 8,
                             Z_DEFAULT_STRATEGY) != Z_OK)
            {
                deflateStarted = 0;
                return Fail(MsgSupp::DeflateInitFailed, e);
            }
            std::memcpy(buffer, header, sizeof header);
            SetPending(sizeof header);
            step = stepDeflate;
            continue;

        case stepDeflate:
        {
            if (!inputPosition)
            {
                step = stepFinish;
                continue;
            }
            stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(inputPosition));
            stream->avail_in = Clamp(Room(inputPosition, inputEnd));
            stream->next_out = reinterpret_cast<Bytef *>(outputPosition);
            stream->avail_out = Clamp(Room(outputPosition, outputEnd));
            int result = deflate(stream, Z_NO_FLUSH);
            // No progress possible (an empty input window) is not a fault.
            if (result != Z_OK && result != Z_BUF_ERROR) return Fail(MsgSupp::DeflateFailed, e);
            const char *taken = reinterpret_cast<const char *>(stream->next_in);
            // The checksum covers the uncompressed bytes that deflate consumed in this call; the
            // rest of the window is counted when it is taken.
            if (taken > inputPosition)
                crc = crc32(crc, reinterpret_cast<const Bytef *>(inputPosition),
                            static_cast<uInt>(taken - inputPosition));
            inputPosition = taken;
            outputPosition = reinterpret_cast<char *>(stream->next_out);
            return 1;
        }

        case stepFinish:
        {
            stream->next_in = Z_NULL;
            stream->avail_in = 0;
            stream->next_out = reinterpret_cast<Bytef *>(outputPosition);
            stream->avail_out = Clamp(Room(outputPosition, outputEnd));
            int result = deflate(stream, Z_FINISH);
            outputPosition = reinterpret_cast<char *>(stream->next_out);
            // Output space ran out before the stream was finished; the next call carries on with
            // Z_FINISH.
            if (result == Z_OK || result == Z_BUF_ERROR) return 1;
            if (result != Z_STREAM_END) return Fail(MsgSupp::DeflateFailed, e);
            // The trailer needs the input length after deflateEnd, so it is saved here and put
            // back. The flag is cleared before the call so that the destructor does not end the
            // stream again, even if the call fails.
            uLong total = stream->total_in;
            deflateStarted = 0;
            if (deflateEnd(stream) != Z_OK) return Fail(MsgSupp::DeflateEndFailed, e);
            stream->total_in = total;
            step = stepTrailer;
            continue;
        }

        case stepTrailer:
            PutLittleEndian(buffer, crc);
            // The length is stored modulo 2^32: 5368709120 bytes are recorded as 1073741824.
            PutLittleEndian(buffer + 4, static_cast<uint32_t>(stream->total_in));
            SetPending(8);
            // Set before the trailer is written; the top of the loop still drains those 8 bytes
            // before this step returns 0.
            step = stepDone;
            continue;

        default: // done, or failed
            return 0;
        }
    }
}

// Uses the same return values as Compress, but the pending range is now a request: the top of the
// loop fills it from the input, over several calls if needed, before the current step runs.
int Gzip::Uncompress(Error *e)
{
    for (;;)
    {
        if (PendingLeft())
        {
            size_t n = std::min(Room(inputPosition, inputEnd),
                                static_cast<size_t>(pendingEnd - pendingPosition));
            if (n) std::memcpy(pendingPosition, inputPosition, n);
            inputPosition += n;
            pendingPosition += n;
            if (PendingLeft()) return 1;
        }

        switch (step)
        {
        case stepStart:
            inflateStarted = 1;
            if (inflateInit2(stream, -15) != Z_OK)
            {
                inflateStarted = 0;
                return Fail(MsgSupp::InflateInitFailed, e);
            }
            crc = crc32(0, Z_NULL, 0);
            // The step set next may read buffer at once, because it does not run until all ten
            // bytes have arrived.
            SetPending(10);
            step = stepHeader;
            continue;

        case stepHeader:
            // Reserved flag bits mean a format we cannot read correctly.
            if (buffer[0] != 0x1F || buffer[1] != 0x8B || buffer[2] != 8 ||
                (buffer[3] & flagReserved))
                return Fail(MsgSupp::GzipMagicHeaderWrong, e);
            flags = buffer[3];
            step = stepFlags;
            continue;

        // One field is handled per pass, in the order they have in the file: extra data, name,
        // comment, header checksum. Clearing the bit first keeps a field from being taken twice.
        case stepFlags:
            if (flags & flagExtra)
            {
                flags &= ~flagExtra;
                SetPending(2);
                step = stepExtraLength;
            }
            else if (flags & (flagName | flagComment))
            {
                flags &= (flags & flagName) ? ~flagName : ~flagComment;
                step = stepSkipText;
            }
            else if (flags & flagHeaderCrc)
            {
                flags &= ~flagHeaderCrc;
                // The step stays the same, so the next pass starts after these two bytes and moves
                // on to the compressed data.
                SetPending(2);
            }
            else
                step = stepInflate;
            continue;

        case stepExtraLength:
            // Low byte first: the bytes 34 12 in hexadecimal give 0x1234, or 4660 bytes to skip.
            extraLeft = buffer[0] | buffer[1] << 8;
            step = stepExtraSkip;
            continue;

        case stepExtraSkip:
        {
            size_t n = std::min(Room(inputPosition, inputEnd), static_cast<size_t>(extraLeft));
            inputPosition += n;
            extraLeft -= static_cast<int>(n);
            // The field may be longer than the window; what is left is remembered for the next
            // call. A length of zero falls straight through.
            if (extraLeft > 0) return 1;
            step = stepFlags;
            continue;
        }

        case stepSkipText:
        {
            size_t room = Room(inputPosition, inputEnd);
            // Name and comment end with a zero byte. Without one in this window, all of it is
            // dropped and the search goes on in the next.
            const void *zero = room ? std::memchr(inputPosition, 0, room) : nullptr;
            if (!zero)
            {
                inputPosition += room;
                return 1;
            }
            inputPosition = static_cast<const char *>(zero) + 1;
            step = stepFlags;
            continue;
        }

        case stepInflate:
        {
            stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(inputPosition));
            stream->avail_in = Clamp(Room(inputPosition, inputEnd));
            stream->next_out = reinterpret_cast<Bytef *>(outputPosition);
            stream->avail_out = Clamp(Room(outputPosition, outputEnd));
            int result = inflate(stream, Z_NO_FLUSH);
            char *produced = reinterpret_cast<char *>(stream->next_out);
            // The checksum covers the bytes just produced, and must be taken before outputPosition
            // moves past them.
            if (produced > outputPosition)
                crc = crc32(crc, reinterpret_cast<const Bytef *>(outputPosition),
                            static_cast<uInt>(produced - outputPosition));
            if (stream->next_in) inputPosition = reinterpret_cast<const char *>(stream->next_in);
            outputPosition = produced;
            // No progress possible means an empty window: the caller refills
            // or drains it.
            if (result == Z_OK || result == Z_BUF_ERROR) return 1;
            if (result != Z_STREAM_END) return Fail(MsgSupp::InflateFailed, e);
            // Inflate stops at the end of the compressed data, so inputPosition already points at
            // the 8 trailer bytes.
            SetPending(8);
            step = stepCheckTrailer;
            continue;
        }

        case stepCheckTrailer:
            // A damaged trailer means damaged data: both the CRC-32 and the
            // length modulo 2^32 must match what was produced.
            if (GetLittleEndian(buffer) != crc ||
                GetLittleEndian(buffer + 4) != static_cast<uint32_t>(stream->total_out))
                return Fail(MsgSupp::InflateFailed, e);
            // Input beyond the trailer stays unread in the caller's window, and the inflate state
            // is kept until the destructor ends it.
            step = stepEnd;
            continue;

        default: // ended, or failed
            return 0;
        }
    }
}

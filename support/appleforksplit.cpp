// Splitting and combining AppleSingle/AppleDouble streams.  Every count,
// length and offset taken from the stream is checked before it is used, so a
// malformed stream gives an error and never a read past the bytes given.

#include "support/appleforksplit.h"

#include <algorithm>

#include "support/error.h"
#include "support/filesys.h"

// Subcodes of the support subsystem the catalogue leaves free.
const ErrorId MsgApple::BadHeader = {ErrorId::Make(E_FAILED, 0, EV_NONE, 1, 450),
                                     "Bad AppleSingle/Double header."};
// Used in both directions: the splitter sets it for bytes after the last entry, the combiner for
// calls out of order, too many entries or a stream too large for 32-bit offsets.
const ErrorId MsgApple::Corrupted = {ErrorId::Make(E_FAILED, 0, EV_NONE, 1, 451),
                                     "AppleSingle/Double corrupted."};
// E_FATAL where its neighbours are E_FAILED; it is set when no added handler accepts an entry's
// id.
const ErrorId MsgApple::MissingHandler = {ErrorId::Make(E_FATAL, 0, EV_NONE, 1, 452),
                                          "Missing AppleSingle/Double handler."};
const ErrorId MsgApple::PrematureEnd = {ErrorId::Make(E_FAILED, 0, EV_NONE, 1, 453),
                                        "Premature end of AppleSingle/Double data."};
const ErrorId MsgApple::UnableReadHeader = {ErrorId::Make(E_FAILED, 0, EV_NONE, 1, 454),
                                            "Unable to read AppleDouble Header."};
const ErrorId MsgApple::UnableReadData = {ErrorId::Make(E_FAILED, 0, EV_NONE, 1, 455),
                                          "Unable to read AppleDouble Data."};
const ErrorId MsgApple::UnableWriteHeader = {ErrorId::Make(E_FAILED, 0, EV_NONE, 1, 456),
                                             "Unable to write AppleDouble Header."};

namespace
{

// 4 bytes of magic, 4 of version, 16 of filler and a 2-byte entry count.
const unsigned headerSize = 26;
// Entry id, offset and length, 4 bytes each, big-endian like the header.
const unsigned descriptorSize = 12;

uint32_t GetU32(const StrPtr &b, unsigned at)
{
    return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
           (static_cast<uint32_t>(b[at + 2]) << 8) | static_cast<uint32_t>(b[at + 3]);
}

// Overwrites in place, so the four bytes at at must already be in b; AppendU32 is the one that
// makes room.
void PutU32(StrBuf &b, unsigned at, uint32_t v)
{
    char *p = b.Text() + at;
    p[0] = static_cast<char>(v >> 24);
    p[1] = static_cast<char>(v >> 16);
    p[2] = static_cast<char>(v >> 8);
    p[3] = static_cast<char>(v);
}

void AppendU32(StrBuf &b, uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    b.Append(bytes, 4);
}

} // namespace

// AppleForkSplit

AppleForkSplit::AppleForkSplit() = default;

// Handlers are asked in the order they were added and the first to accept an id gets the entry.
// The pointers are only borrowed, until Reset drops them.
bool AppleForkSplit::AddHandler(AppleFork *handler)
{
    if (!handler || handlerCount >= maxHandlers) return false;
    handlers[handlerCount++] = handler;
    return true;
}

// A state machine that takes the stream in pieces cut anywhere: step and needed carry the position
// from one call to the next. Step 0 collects the header, 1 the descriptor table, 2 opens an entry
// and 3 passes its bytes on.
void AppleForkSplit::Write(const char *buf, int len, Error *e)
{
    if (e->Test()) return;
    if (len < 0 || !buf) len = 0;

    for (;;)
    {
        switch (step)
        {
        case 0:
        case 1:
        {
            uint32_t take = std::min(needed, static_cast<uint32_t>(len));
            header.Append(buf, static_cast<int>(take));
            buf += take;
            len -= static_cast<int>(take);
            needed -= take;
            // The piece is used up before the block is whole; the next call goes on from here.
            if (needed) return;
            if (step == 0)
            {
                uint32_t magic = GetU32(header, 0);
                uint32_t count = (static_cast<uint32_t>(header[24]) << 8) | header[25];
                if ((magic != 0x00051600 && magic != 0x00051607) ||
                    GetU32(header, 4) != 0x00020000 || count > maxEntries)
                {
                    e->Set(MsgApple::BadHeader);
                    return;
                }
                entryCount = count;
                // With a count of 0 nothing more is needed, so step 1 falls straight through to
                // step 2 without further input.
                needed = count * descriptorSize;
                step = 1;
            }
            else
            {
                entryIndex = 0;
                step = 2;
            }
            break;
        }
        case 2:
        {
            if (entryIndex >= entryCount)
            {
                // All entries are done, so any byte left over is an error, while a call that ends
                // exactly here is a good end.
                if (len > 0) e->Set(MsgApple::Corrupted);
                return;
            }
            // The descriptor table was collected whole and the index is
            // below the checked count, so both fields lie inside it.
            unsigned at = headerSize + entryIndex * descriptorSize;
            uint32_t id = GetU32(header, at);
            current = nullptr;
            for (int i = 0; i < handlerCount && !current; i++)
                if (handlers[i]->IsAccepted(id)) current = handlers[i];
            if (!current)
            {
                e->Set(MsgApple::MissingHandler);
                return;
            }
            current->WriteOpen(id, e);
            if (e->Test()) return;
            // The length is the descriptor's third field: for entry 1 the descriptor starts at 26
            // + 12 = 38 and the length at 46. Data is taken in descriptor order.
            needed = GetU32(header, at + 8);
            step = 3;
            break;
        }
        case 3:
        {
            uint32_t take = std::min(needed, static_cast<uint32_t>(len));
            if (take)
            {
                current->Write(buf, static_cast<int>(take), e);
                if (e->Test()) return;
                buf += take;
                len -= static_cast<int>(take);
                needed -= take;
            }
            // An entry of length 0 passes here at once, so it is opened and closed even when no
            // input is left.
            if (needed) return;
            current->WriteClose(e);
            current = nullptr;
            if (e->Test()) return;
            entryIndex++;
            step = 2;
            break;
        }
        }
    }
}

void AppleForkSplit::Done(Error *e)
{
    // A stream cut anywhere short of its last entry is incomplete; nothing
    // at all is an empty stream.  An earlier error stands as it is, but the
    // handlers are dropped in every case: they may not outlive this stream.
    if (!e->Test())
    {
        if (step == 3)
        {
            // The entry is still short of bytes. Its handler is closed before the error is set,
            // and an error from that close is kept instead of PrematureEnd.
            current->WriteClose(e);
            if (!e->Test()) e->Set(MsgApple::PrematureEnd);
        }
        else if ((step == 0 && header.Length()) || step == 1 ||
                 (step == 2 && entryIndex < entryCount))
        {
            e->Set(MsgApple::PrematureEnd);
        }
    }
    Reset();
}

// Back to the state before the first header byte. Handlers must be added again before the next
// stream, or its first entry ends in MissingHandler.
void AppleForkSplit::Reset()
{
    needed = headerSize;
    handlerCount = 0;
    entryCount = 0;
    entryIndex = 0;
    current = nullptr;
    step = 0;
    header.Clear();
}

// AppleForkCombine

AppleForkCombine::AppleForkCombine()
{
    // The AppleDouble magic 0x00051607 and version 0x00020000; the rest is zero, and Finish fills
    // in the count at bytes 24 and 25.
    static const char start[headerSize] = {0, 5, 0x16, 7, 0, 2, 0, 0};
    header.Append(start, headerSize);
}

// The spill file removes itself when it is destroyed.
AppleForkCombine::~AppleForkCombine() = default;

void AppleForkCombine::WriteOpen(uint32_t id, Error *e)
{
    if (e->Test()) return;
    if (readStep || entryOpen || entries >= AppleForkSplit::maxEntries)
    {
        // The result must stay a stream the splitter accepts.
        e->Set(MsgApple::Corrupted);
        return;
    }
    // Id 1 is the data fork, whose presence makes Finish turn the result into AppleSingle.
    if (id == 1) dataFork = 1;
    AppendU32(header, id);
    // Offset and length are placeholders: WriteClose knows the length, but the offset depends on
    // the final number of descriptors and waits for Finish.
    AppendU32(header, 0);
    AppendU32(header, 0);
    entryLength = 0;
    entryOpen = 1;
}

// Adds bytes to the open entry. entries counts closed entries only, so the size check adds one for
// the open entry's descriptor.
void AppleForkCombine::Write(const char *buf, int len, Error *e)
{
    if (e->Test() || len <= 0) return;
    if (!entryOpen || readStep)
    {
        e->Set(MsgApple::Corrupted);
        return;
    }
    // Offsets and lengths are 32-bit in the format.
    if (headerSize + descriptorSize * (entries + 1) + totalData + len > 0xFFFFFFFFull)
    {
        e->Set(MsgApple::Corrupted);
        return;
    }
    // Tested before this call's bytes are added, so one large write can leave data above the
    // threshold until the next write moves it out.
    if (!spill && data.Length() > static_cast<unsigned>(spillThreshold))
    {
        std::unique_ptr<FileSys> f(FileSys::Create(FTY_BINARY));
        f->MarkDeleteOnClose();
        f->MakeTempPath();
        f->Open(FOM_WRITE, e);
        if (e->Test()) return;
        f->Write(data.Text(), static_cast<int>(data.Length()), e);
        if (e->Test()) return;
        data.Reset();
        // Set only once the collected bytes are in the file; after a failure data still holds
        // them.
        spill = std::move(f);
    }
    if (spill)
    {
        spill->Write(buf, len, e);
        if (e->Test()) return;
    }
    else
    {
        data.Append(buf, len);
    }
    entryLength += static_cast<uint64_t>(len);
    totalData += static_cast<uint64_t>(len);
}

void AppleForkCombine::WriteClose(Error *e)
{
    if (!entryOpen) return;
    // Fills the placeholder from WriteOpen, at 26 + 8 = 34 for the first entry. The cast loses
    // nothing, as Write keeps the whole stream within 32 bits.
    PutU32(header, headerSize + entries * descriptorSize + 8, static_cast<uint32_t>(entryLength));
    entries++;
    entryOpen = 0;
}

// Completes the header once the number of entries is final. Two entries of 10 and 5 bytes get the
// offsets 26 + 2 * 12 = 50 and 60.
void AppleForkCombine::Finish(Error *e)
{
    // An entry left open ends with what it received.
    if (entryOpen) WriteClose(e);
    uint32_t offset = headerSize + entries * descriptorSize;
    for (uint32_t i = 0; i < entries; i++)
    {
        unsigned at = headerSize + i * descriptorSize;
        PutU32(header, at + 4, offset);
        offset += GetU32(header, at + 8);
    }
    header.Text()[24] = static_cast<char>(entries >> 8);
    header.Text()[25] = static_cast<char>(entries);
    // Changes the magic from 0x00051607 to 0x00051600, AppleSingle.
    if (dataFork) header.Text()[3] = 0;
    if (spill)
    {
        spill->Close(e);
        if (!e->Test()) spill->Open(FOM_READ, e);
    }
    readPos = 0;
    // From here WriteOpen and Write refuse, as the offsets are fixed.
    readStep = 1;
}

// The first call finishes the stream. Then readStep 1 gives the header, 2 the entry data and 3
// nothing more; 0 means the end or an error.
int AppleForkCombine::Read(char *buf, int len, Error *e)
{
    if (e->Test() || len <= 0 || readStep == 3) return 0;
    if (readStep == 0)
    {
        Finish(e);
        if (e->Test())
        {
            readStep = 3;
            return 0;
        }
    }
    int given = 0;
    if (readStep == 1)
    {
        uint32_t take = std::min(header.Length() - readPos, static_cast<uint32_t>(len));
        std::copy_n(header.Text() + readPos, take, buf);
        readPos += take;
        given = static_cast<int>(take);
        // If the header ends exactly at len, readStep stays 1; the next call copies no header
        // bytes and goes on to the data.
        if (given == len) return given;
        readStep = 2;
        // readPos now counts within data; a spill file keeps its own position.
        readPos = 0;
    }
    int got = 0;
    if (spill)
    {
        got = spill->Read(buf + given, len - given, e);
        if (e->Test())
        {
            // Header bytes copied earlier in this call are not reported either.
            readStep = 3;
            return 0;
        }
    }
    else
    {
        uint32_t take = std::min(data.Length() - readPos, static_cast<uint32_t>(len - given));
        std::copy_n(data.Text() + readPos, take, buf + given);
        readPos += take;
        got = static_cast<int>(take);
    }
    // Only an empty read ends the stream, a short one does not. Header bytes given in the same
    // call are still returned, and the next call gives 0.
    if (got <= 0) readStep = 3;
    return given + std::max(got, 0);
}

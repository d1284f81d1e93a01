// Gzip streams: a resumable compressor and decompressor for the gzip file
// format over zlib's raw deflate.
//
// The caller owns both windows.  It points inputPosition/inputEnd at the
// bytes it has and outputPosition/outputEnd at room for the result, then
// calls Compress or Uncompress until it returns 0, refilling the input or
// draining the output in between; the calls move the positions forward.
// Compress takes a null inputPosition to mean that no more input follows.
// Nothing is copied but the 10-byte header and the 8-byte trailer.
//
// Written streams have the fixed header 1f 8b 08 00 00000000 00 03.  The
// reader skips the optional extra field, name, comment and header CRC, even
// when they are split across input windows, and checks the trailer's CRC-32
// and length against the data it produced.  One object serves one stream in
// one direction and is unusable after an error.

#pragma once

#include <cstdint>

class Error;
struct ErrorId;
struct z_stream_s;

class Gzip
{
public:
    Gzip();
    ~Gzip();
    Gzip(const Gzip &) = delete;
    Gzip &operator=(const Gzip &) = delete;

    // 1: progress made, call again (output window full, or the input
    // window taken); 0: the stream is complete, or e holds an error.
    [[nodiscard]] int Compress(Error *e);

    // 1: call again (input window exhausted or output window full); 0: the
    // compressed data and its trailer ended, or e holds an error.  Input
    // after the trailer is left unread in the window.
    [[nodiscard]] int Uncompress(Error *e);

    // The caller's windows.
    const char *inputPosition = nullptr;
    const char *inputEnd = nullptr;
    char *outputPosition = nullptr;
    char *outputEnd = nullptr;

private:
    static void *Alloc(void *opaque, unsigned items, unsigned size);
    static void Free(void *opaque, void *address);

    // Header or trailer bytes still to move between a window and buffer.
    void SetPending(unsigned n)
    {
        pendingPosition = buffer;
        pendingEnd = buffer + n;
    }
    bool PendingLeft() const { return pendingPosition < pendingEnd; }
    int Fail(const ErrorId &id, Error *e);

    z_stream_s *stream;
    int inflateStarted = 0;
    int deflateStarted = 0;
    int step = 0;
    unsigned char *pendingPosition = nullptr;
    unsigned char *pendingEnd = nullptr;
    uint32_t crc = 0;
    unsigned char buffer[10] = {};
    int flags = 0;
    int extraLeft = 0;
};

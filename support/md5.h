// MD5 digests of file contents.
//
// The server keeps an MD5 digest per file revision and compares it with the
// text the client computes, so the result is 32 upper-case hexadecimal
// digits.  Feed bytes with Update any number of times, then call Final once.

#pragma once

#include <cstddef>
#include <cstdint>

#include "support/digestcontext.h"

class Error;
class StrBuf;
class StrPtr;

class MD5
{
public:
    MD5() : MD5("MD5") {}
    MD5(const MD5 &) = delete;
    MD5 &operator=(const MD5 &) = delete;

    void Update(const StrPtr &bytes);
    void Update(const void *bytes, size_t n);

    // Empties output, then appends the digest in upper-case hexadecimal.
    // When the crypto library cannot provide MD5, output stays empty and e
    // holds "Failed to initialise MD5 digester!".
    void Final(StrBuf &output, Error *e);

    // The number of bytes added so far (none when the digest is missing).
    uint64_t ByteCount() const { return byteCount; }

protected:
    // For tests: the same object over another digest name.
    explicit MD5(const char *digestName) : context(digestName) {}

private:
    DigestContext context;
    uint64_t byteCount = 0;
};

// Whether two digests are the same: they travel as hexadecimal text, and a
// server that writes them in lower case must not fail every transfer.
bool SameDigest(const StrPtr &a, const StrPtr &b);

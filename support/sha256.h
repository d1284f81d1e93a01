// SHA-256 digests of file contents.  The result is 32 bytes owned by the
// caller; Hex gives its 64-digit lower-case text.

#pragma once

#include <cstddef>

#include "support/digestcontext.h"

class Error;
class StrBuf;
class StrPtr;

class SHA256
{
public:
    static const int digestSize = 32;

    SHA256() : SHA256("SHA256") {}
    SHA256(const SHA256 &) = delete;
    SHA256 &operator=(const SHA256 &) = delete;

    void Update(const StrPtr &bytes);
    void Update(const void *bytes, size_t n);

    // Zeroes the 32 bytes, then writes the digest into them.  When the
    // crypto library cannot provide SHA-256 they stay zero and e holds
    // "Failed to initialise SHA256 digester!".
    void Final(unsigned char digest[digestSize], Error *e);

    // Empties output, then appends the bytes as lower-case hexadecimal.
    static void Hex(const unsigned char digest[digestSize], StrBuf &output);

protected:
    // For tests: the same object over another digest name.
    explicit SHA256(const char *digestName) : context(digestName) {}

private:
    DigestContext context;
};

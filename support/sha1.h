// SHA-1 digests, as used by the git-style file identity ("blob <size>\0"
// followed by the content).  The result is 20 bytes owned by the caller;
// Hex gives its 40-digit lower-case text.

#pragma once

#include <cstddef>

#include "support/digestcontext.h"

class Error;
class StrBuf;
class StrPtr;

class SHA1
{
public:
    static const int digestSize = 20;

    SHA1() : SHA1("SHA1") {}
    SHA1(const SHA1 &) = delete;
    SHA1 &operator=(const SHA1 &) = delete;

    void Update(const StrPtr &bytes);
    void Update(const void *bytes, size_t n);

    // Writes the 20 digest bytes.  When the crypto library cannot provide
    // SHA-1, digest is left as it was and e holds "Failed to initialise
    // SHA1 digester!".
    void Final(unsigned char digest[digestSize], Error *e);

    // Empties output, then appends the bytes as lower-case hexadecimal.
    static void Hex(const unsigned char digest[digestSize], StrBuf &output);

protected:
    // For tests: the same object over another digest name.
    explicit SHA1(const char *digestName) : context(digestName) {}

private:
    DigestContext context;
};

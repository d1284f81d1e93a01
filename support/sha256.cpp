// SHA-256 over the crypto library; the text form is lower-case hexadecimal.

#include "support/sha256.h"

#include <cstring>

#include "support/strbuf.h"
#include "support/strutil.h"

// Update calls feed one DigestContext in order, and Final then takes the digest from it for Hex to
// print.
void SHA256::Update(const StrPtr &bytes)
{
    context.Update(bytes.Text(), bytes.Length());
}

void SHA256::Update(const void *bytes, size_t n)
{
    context.Update(bytes, n);
}

void SHA256::Final(unsigned char digest[digestSize], Error *e)
{
    // This has to come before the context's Final, since afterwards it would wipe the digest.
    std::memset(digest, 0, digestSize);
    context.Final(digest, digestSize, e);
}

void SHA256::Hex(const unsigned char digest[digestSize], StrBuf &output)
{
    output.Clear();
    StrUtil::HexEncodeLower(reinterpret_cast<const char *>(digest), digestSize, output);
}

// SHA-1 over the crypto library; the text form is lower-case hexadecimal.

#include "support/sha1.h"

#include "support/strbuf.h"
#include "support/strutil.h"

// Bytes from either Update collect in one DigestContext and Final takes the digest from it, so
// Final comes last; Hex is static and works on a finished digest alone.
void SHA1::Update(const StrPtr &bytes)
{
    context.Update(bytes.Text(), bytes.Length());
}

void SHA1::Update(const void *bytes, size_t n)
{
    context.Update(bytes, n);
}

void SHA1::Final(unsigned char digest[digestSize], Error *e)
{
    context.Final(digest, digestSize, e);
}

void SHA1::Hex(const unsigned char digest[digestSize], StrBuf &output)
{
    output.Clear();
    StrUtil::HexEncodeLower(reinterpret_cast<const char *>(digest), digestSize, output);
}

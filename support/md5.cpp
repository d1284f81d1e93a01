// MD5 over the crypto library; the text form is upper-case hexadecimal.

#include "support/md5.h"

#include "support/strbuf.h"
#include "support/strutil.h"

void MD5::Update(const StrPtr &bytes)
{
    Update(bytes.Text(), bytes.Length());
}

void MD5::Update(const void *bytes, size_t n)
{
    // Without the digest nothing is fed or counted, so ByteCount stays 0.
    if (!context.Available()) return;
    context.Update(bytes, n);
    byteCount += n;
}

void MD5::Final(StrBuf &output, Error *e)
{
    output.Clear();
    // Leaves a readable empty text for the case where no digest follows.
    output.Terminate();
    unsigned char digest[16];
    int n = context.Final(digest, sizeof digest, e);
    // Each byte becomes two digits: 16 bytes give 32.
    if (n > 0) StrUtil::HexEncode(reinterpret_cast<const char *>(digest), n, output);
}

bool SameDigest(const StrPtr &a, const StrPtr &b)
{
    // Unequal lengths settle it before the text comparison.
    return a.Length() == b.Length() && !StrPtr::CompareNoCase(a.Text(), b.Text());
}

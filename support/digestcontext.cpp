// The crypto library's generic digest interface behind MD5, SHA1 and SHA256.

#include "support/digestcontext.h"

#include <openssl/evp.h>

#include "support/error.h"
#include "support/msgcatalog.h"

DigestContext::DigestContext(const char *digestName) : name(digestName)
{
    const EVP_MD *md = EVP_get_digestbyname(digestName);
    if (!md) return;
    context = EVP_MD_CTX_new();
    if (!context) return;
    // The name can be known while no loaded provider implements it; then the
    // initialisation fails and the digest counts as missing.
    if (EVP_DigestInit_ex(context, md, nullptr) != 1)
    {
        EVP_MD_CTX_free(context);
        context = nullptr;
    }
}

DigestContext::~DigestContext()
{
    if (context) EVP_MD_CTX_free(context);
}

void DigestContext::Update(const void *bytes, size_t n)
{
    if (!context || failed || finished || n == 0) return;
    if (EVP_DigestUpdate(context, bytes, n) != 1) failed = true;
}

int DigestContext::Final(unsigned char *out, unsigned max, Error *e)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = context && !failed && !finished;
    if (ok)
    {
        finished = true;
        ok = EVP_DigestFinal_ex(context, digest, &length) == 1 && length <= max;
    }
    if (!ok)
    {
        e->Set(MsgSupp::FailedInitialiseDigester) << name;
        return -1;
    }
    for (unsigned i = 0; i < length; ++i)
        out[i] = digest[i];
    return static_cast<int>(length);
}

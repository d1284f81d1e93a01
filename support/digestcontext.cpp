// The crypto library's generic digest interface behind MD5, SHA1 and SHA256.

#include "support/digestcontext.h"

#include <openssl/evp.h>

#include <map>
#include <mutex>
#include <string>

#include "support/error.h"
#include "support/msgcatalog.h"

namespace
{

// The implementation of a digest, fetched from the providers once: an
// initialisation by name fetches it again each time, a cost on every file
// a transfer digests. A digest no provider has is not kept, so a provider
// loaded later is found.
struct FetchedDigests
{
    // Made after the crypto library's start, so freed before its clean-up.
    ~FetchedDigests()
    {
        for (const auto &entry : digests)
            EVP_MD_free(entry.second);
    }

    std::mutex lock;
    std::map<std::string, EVP_MD *> digests;
};

const EVP_MD *fetchedDigest(const char *digestName)
{
    static FetchedDigests fetched;
    const std::lock_guard<std::mutex> locked(fetched.lock);
    const auto known = fetched.digests.find(digestName);
    if (known != fetched.digests.end()) return known->second;
    EVP_MD *md = EVP_MD_fetch(nullptr, digestName, nullptr);
    if (md) fetched.digests.emplace(digestName, md);
    return md;
}

} // namespace

DigestContext::DigestContext(const char *digestName) : name(digestName)
{
    if (!EVP_get_digestbyname(digestName)) return;
    const EVP_MD *md = fetchedDigest(digestName);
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

// One running digest of the crypto library, looked up by name.
//
// MD5, SHA1 and SHA256 are thin faces over this: they differ only in the
// digest name and in how the result is handed out.  A name the library does
// not provide (MD5 under a FIPS-only provider, say) leaves no context; the
// updates then do nothing and Final reports "Failed to initialise %algo%
// digester!" rather than handing back an empty or zero digest that a caller
// might compare against real data.

#pragma once

#include <cstddef>

class Error;
struct evp_md_ctx_st;

class DigestContext
{
public:
    explicit DigestContext(const char *digestName);
    ~DigestContext();
    DigestContext(const DigestContext &) = delete;
    DigestContext &operator=(const DigestContext &) = delete;

    bool Available() const { return context != nullptr; }
    const char *Name() const { return name; }

    void Update(const void *bytes, size_t n);

    // Finishes the digest into out when it is at most max bytes long and
    // returns its length; otherwise (no context, a failed step, a second
    // Final) sets e and returns -1, leaving out untouched.
    int Final(unsigned char *out, unsigned max, Error *e);

private:
    const char *name;
    evp_md_ctx_st *context = nullptr;
    bool failed = false;
    bool finished = false;
};

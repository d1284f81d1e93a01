// AddrInfoList: owner of one name-to-address lookup, its query and the
// resolver's result list, which it frees when dropped.

#pragma once

#include "support/error.h"
#include "support/strbuf.h"

#include <netdb.h>

class AddrInfoList
{
public:
    // The texts are referred to, not copied: the caller keeps them alive.
    AddrInfoList(const StrPtr &host, const StrPtr &service);
    ~AddrInfoList() { Release(); }
    AddrInfoList(const AddrInfoList &) = delete;
    AddrInfoList &operator=(const AddrInfoList &) = delete;

    // Looks host and service up with the hints; an empty text is passed as
    // none.  False with e set when the resolver fails.
    [[nodiscard]] bool Resolve(Error *e);
    void Release();

    struct addrinfo *result = nullptr;
    struct addrinfo hints;
    StrPtr host;
    StrPtr service;
    int lastError = 0; // the resolver's code of the last Resolve
};

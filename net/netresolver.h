// NetResolver: the seam through which the TCP endpoint resolves host names.
// The system resolver is the default; tests put a resolver of their own in
// its place to drive the endpoint's retry and family rules without a
// network.

#pragma once

#include "net/platform/addrinfolist.h"
#include "support/error.h"

class NetResolver
{
public:
    virtual ~NetResolver() = default;

    // Looks the list's query up with its hints, with the contract of
    // AddrInfoList::Resolve: true with list.result filled, or false with
    // list.lastError holding the resolver's code and e the message.
    [[nodiscard]] virtual bool Resolve(AddrInfoList &list, Error *e) = 0;

    // The resolver that asks the system (getaddrinfo).
    static NetResolver &System();
};

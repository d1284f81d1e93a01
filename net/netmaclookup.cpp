// Finding the adapter of a hardware address (see netmaclookup.h).

#include "net/netmaclookup.h"

#include <cstdio>
#include <vector>

#include "net/platform/netinterfaces.h"

// Finds an adapter by writing its six address bytes as text and comparing that with the caller's;
// the first match decides, so one without any IP address still gives true with both results empty.
bool GetAddressesForMac(const char *mac, StrBuf &ipv4, StrBuf &ipv6)
{
    std::vector<NetInterfaces::Interface> interfaces;
    if (!NetInterfaces::List(interfaces)) return false;
    for (const NetInterfaces::Interface &i : interfaces)
    {
        if (!i.ethernet || !i.up) continue;
        // Six pairs of digits, five colons and the terminating null: 12 + 5 + 1.
        char written[18];
        std::snprintf(written, sizeof(written), "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", i.mac[0], i.mac[1],
                      i.mac[2], i.mac[3], i.mac[4], i.mac[5]);
        if (StrPtr::CompareNoCase(written, mac) != 0) continue;
        ipv4.Set(i.ipv4.empty() ? "" : i.ipv4.back().c_str());
        ipv6.Set(i.ipv6.empty() ? "" : i.ipv6.back().c_str());
        return true;
    }
    return false;
}

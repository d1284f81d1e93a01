// The machine's interfaces through getifaddrs (see netinterfaces.h).

#include "net/platform/netinterfaces.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

namespace NetInterfaces
{

namespace
{

// Builds one record per network interface out of the system's flat list of addresses. List clears
// the output and fills it from the source set by SetSource, or through SystemList when none is
// set. The pointer is atomic, so it can be swapped while another thread calls List.
std::atomic<Source> testSource{nullptr};

// Finds the record by name or appends one. The reference holds only until the list grows again,
// since growth may move the records.
Interface &Named(std::vector<Interface> &list, const char *name)
{
    for (Interface &i : list)
    {
        if (i.name == name) return i;
    }
    list.emplace_back();
    list.back().name = name;
    return list.back();
}

bool SystemList(std::vector<Interface> &out)
{
    struct ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0) return false;
    for (struct ifaddrs *a = all; a; a = a->ifa_next)
    {
        if (!a->ifa_name || !a->ifa_addr) continue;
        // An interface has one entry per address: a link entry, one IPv4 and two IPv6 entries for
        // the same name all land in one record.
        Interface &i = Named(out, a->ifa_name);
        const int family = a->ifa_addr->sa_family;
        if (family == AF_PACKET)
        {
            const struct sockaddr_ll *link =
                reinterpret_cast<const struct sockaddr_ll *>(a->ifa_addr);
            i.ethernet = link->sll_hatype == ARPHRD_ETHER && link->sll_halen == 6;
            if (i.ethernet) std::memcpy(i.mac, link->sll_addr, 6);
            i.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
        }
        else if (family == AF_INET || family == AF_INET6)
        {
            char text[NI_MAXHOST];
            const socklen_t length =
                family == AF_INET ? sizeof(struct sockaddr_in) : sizeof(struct sockaddr_in6);
            // NI_NUMERICHOST avoids a name lookup. An address that cannot be converted is skipped,
            // but its interface stays listed.
            if (getnameinfo(a->ifa_addr, length, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) !=
                0)
                continue;
            (family == AF_INET ? i.ipv4 : i.ipv6).push_back(text);
        }
    }
    freeifaddrs(all);
    return true;
}

} // namespace

bool List(std::vector<Interface> &out)
{
    out.clear();
    if (Source source = testSource.load()) return source(out);
    return SystemList(out);
}

void SetSource(Source source)
{
    testSource.store(source);
}

} // namespace NetInterfaces

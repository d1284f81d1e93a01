// The machine's network interfaces as the hardware-address lookup of the
// port parser needs them: name, whether it is an Ethernet interface that is
// up, its 6-byte hardware address and its unicast addresses as text.
//
// getifaddrs: the AF_PACKET entry of an interface gives its hardware type
// and address, the AF_INET and AF_INET6 entries its addresses, in the order
// the system lists them.  Tests replace the source through SetSource.

#pragma once

#include <string>
#include <vector>

namespace NetInterfaces
{

struct Interface
{
    std::string name;
    bool ethernet = false; // hardware type Ethernet with a 6-byte address
    bool up = false;       // administratively up and its link running
    unsigned char mac[6] = {};
    std::vector<std::string> ipv4; // dotted text
    std::vector<std::string> ipv6; // numeric text, "%" and the interface for a scoped one
};

// Every interface; false when they cannot be listed.
bool List(std::vector<Interface> &out);

// Where List takes its answer from; null returns to the system's.
using Source = bool (*)(std::vector<Interface> &out);
void SetSource(Source source);

} // namespace NetInterfaces

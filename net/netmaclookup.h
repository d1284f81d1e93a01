// The adapter a hardware (MAC) address names, for a server address whose
// host is written as one ("aa:bb:cc:dd:ee:ff:1666"): the port parser puts
// the adapter's IP address in its place.

#pragma once

#include "support/strbuf.h"

// Looks for an Ethernet interface that is up and whose hardware address,
// written "%.2X:%.2X:%.2X:%.2X:%.2X:%.2X", equals mac without regard to case.
// On the first match, ipv4 gets its last IPv4 address and ipv6 its last
// IPv6 address (each left empty when it has none) and the answer is true.
// False, both untouched, when nothing matches or the interfaces cannot be
// listed.
bool GetAddressesForMac(const char *mac, StrBuf &ipv4, StrBuf &ipv6);

// A server address whose host is a hardware address: the parser puts the
// matching adapter's address in its place.  Against a list of adapters made
// up for the test (through the interface list's seam) for the choice of
// address, the adapters that do not count and the case of no match; and
// against the machine's own interfaces as `ip -o link` and `ip -o addr`
// report them.

#include "net/netmaclookup.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/netportparser.h"
#include "net/platform/netinterfaces.h"

namespace netmaclookup_test
{

namespace
{

using NetInterfaces::Interface;

Interface Adapter(const std::string &name, std::vector<unsigned char> mac,
                  std::vector<std::string> ipv4, std::vector<std::string> ipv6,
                  bool ethernet = true, bool up = true)
{
    Interface i;
    i.name = name;
    i.ethernet = ethernet;
    i.up = up;
    for (size_t k = 0; k < 6; ++k)
        i.mac[k] = mac[k];
    i.ipv4 = ipv4;
    i.ipv6 = ipv6;
    return i;
}

std::vector<Interface> fakeAdapters;
bool listFails = false;

bool FakeSource(std::vector<Interface> &out)
{
    if (listFails) return false;
    out = fakeAdapters;
    return true;
}

class MacLookupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakeAdapters = {
            Adapter("lo", {0, 0, 0, 0, 0, 0}, {"127.0.0.1"}, {"::1"}, false),
            Adapter("down0", {0x02, 0, 0, 0, 0, 0x10}, {"10.0.0.10"}, {}, true, false),
            Adapter("wlan0", {0x02, 0, 0, 0, 0, 0x20}, {"10.0.0.20"}, {}, false),
            Adapter("eth0", {0xaa, 0xbb, 0xcc, 0x0d, 0x0e, 0xff}, {"192.0.2.7", "192.0.2.8"},
                    {"fd00::7", "fe80::7%eth0"}),
            Adapter("eth1", {0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, {}, {"fd00::1"}),
            Adapter("eth2", {0x02, 0x00, 0x00, 0x00, 0x00, 0x02}, {"192.0.2.2"}, {}),
            Adapter("eth3", {0x02, 0x00, 0x00, 0x00, 0x00, 0x03}, {}, {}),
        };
        listFails = false;
        NetInterfaces::SetSource(FakeSource);
    }
    void TearDown() override { NetInterfaces::SetSource(nullptr); }
};

} // namespace

TEST_F(MacLookupTest, HostBecomesTheAdaptersAddress)
{
    struct Case
    {
        const char *address;
        const char *host;
        int type;
        const char *zone;
    } cases[] = {
        // The last IPv4 address, unless the prefix prefers IPv6 and there is one.
        {"AA:BB:CC:0D:0E:FF:1666", "192.0.2.8", PT_NONE, ""},
        {"aa:bb:cc:0d:0e:ff:1666", "192.0.2.8", PT_NONE, ""},
        {"[aa:bb:cc:0d:0e:ff]:1666", "192.0.2.8", PT_NONE, ""},
        {"tcp:aa:bb:cc:0d:0e:ff:1666", "192.0.2.8", PT_TCP, ""},
        {"tcp4:aa:bb:cc:0d:0e:ff:1666", "192.0.2.8", PT_TCP4, ""},
        {"tcp46:aa:bb:cc:0d:0e:ff:1666", "192.0.2.8", PT_TCP46, ""},
        {"ssl:aa:bb:cc:0d:0e:ff:1666", "192.0.2.8", PT_SSL, ""},
        {"tcp6:aa:bb:cc:0d:0e:ff:1666", "fe80::7%eth0", PT_TCP6, "%eth0"},
        {"tcp64:aa:bb:cc:0d:0e:ff:1666", "fe80::7%eth0", PT_TCP64, "%eth0"},
        {"ssl6:[aa:bb:cc:0d:0e:ff]:1666", "fe80::7%eth0", PT_SSL6, "%eth0"},
        {"ssl64:aa:bb:cc:0d:0e:ff:1666", "fe80::7%eth0", PT_SSL64, "%eth0"},
        // Only IPv6: that, whatever the prefix; the address form then makes
        // the type IPv6.
        {"02:00:00:00:00:01:1666", "fd00::1", PT_TCP6, ""},
        {"tcp4:02:00:00:00:00:01:1666", "fd00::1", PT_TCP4, ""},
        // Only IPv4, also for a prefix that prefers IPv6.
        {"tcp6:02:00:00:00:00:02:1666", "192.0.2.2", PT_TCP6, ""},
        // An adapter without addresses, one that is down, one that is not
        // Ethernet, and no adapter at all: the host stays as written.
        {"02:00:00:00:00:03:1666", "02:00:00:00:00:03", PT_NONE, ""},
        {"02:00:00:00:00:10:1666", "02:00:00:00:00:10", PT_NONE, ""},
        {"02:00:00:00:00:20:1666", "02:00:00:00:00:20", PT_NONE, ""},
        {"00:00:00:00:00:00:1666", "00:00:00:00:00:00", PT_NONE, ""},
        {"02:00:00:00:00:99:1666", "02:00:00:00:00:99", PT_NONE, ""},
        {"[02:00:00:00:00:99]:1666", "02:00:00:00:00:99", PT_NONE, ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.address);
        NetPortParser p(c.address);
        EXPECT_STREQ(p.Host().Text(), c.host);
        EXPECT_EQ(p.Type(), c.type);
        EXPECT_STREQ(p.Port().Text(), "1666");
        EXPECT_STREQ(p.Zone().Text(), c.zone);
    }

    // Interfaces that cannot be listed leave the host as written too.
    listFails = true;
    NetPortParser p("aa:bb:cc:0d:0e:ff:1666");
    EXPECT_STREQ(p.Host().Text(), "aa:bb:cc:0d:0e:ff");
    StrBuf ipv4("kept"), ipv6("kept");
    EXPECT_FALSE(GetAddressesForMac("aa:bb:cc:0d:0e:ff", ipv4, ipv6));
    EXPECT_STREQ(ipv4.Text(), "kept");
}

namespace
{

std::vector<std::string> Lines(const std::string &command)
{
    std::vector<std::string> lines;
    if (FILE *p = popen(command.c_str(), "r"))
    {
        char line[4096];
        while (fgets(line, sizeof(line), p))
            lines.push_back(line);
        pclose(p);
    }
    return lines;
}

struct LinkFacts
{
    std::string name, mac;
    std::vector<std::string> ipv4, ipv6;
};

// Ethernet links that are up with their link running, from `ip -o link`,
// with their addresses from `ip -o addr`.
std::vector<LinkFacts> RunningEthernetLinks()
{
    std::vector<LinkFacts> links;
    for (const std::string &line : Lines("ip -o link 2>/dev/null"))
    {
        std::istringstream words(line);
        std::string index, name, flags, word;
        words >> index >> name >> flags;
        if (name.empty()) continue;
        name.pop_back(); // the ":"
        if (const size_t at = name.find('@'); at != std::string::npos) name.resize(at);
        if (flags.find(",UP") == std::string::npos && flags.find("<UP") == std::string::npos)
            continue;
        if (flags.find("LOWER_UP") == std::string::npos) continue;
        std::string mac;
        while (words >> word)
        {
            if (word == "link/ether" && (words >> mac)) break;
        }
        if (mac.empty()) continue;
        LinkFacts link{name, mac, {}, {}};
        for (const std::string &addr : Lines("ip -o addr show dev " + name + " 2>/dev/null"))
        {
            std::istringstream fields(addr);
            std::string n, dev, family, value, scope;
            fields >> n >> dev >> family >> value;
            value = value.substr(0, value.find('/'));
            const bool linkScope = addr.find(" scope link") != std::string::npos;
            if (family == "inet") link.ipv4.push_back(value);
            if (family == "inet6") link.ipv6.push_back(linkScope ? value + "%" + name : value);
        }
        links.push_back(link);
    }
    return links;
}

} // namespace

// The machine's own interfaces: what the parser finds for each running
// Ethernet link's address is the last address `ip` lists for it.
TEST(MacLookupSystemTest, MatchesIpLink)
{
    const std::vector<LinkFacts> links = RunningEthernetLinks();
    if (links.empty()) GTEST_SKIP() << "no running Ethernet link here";
    for (const LinkFacts &link : links)
    {
        SCOPED_TRACE(link.name + " " + link.mac);
        StrBuf ipv4, ipv6;
        ASSERT_TRUE(GetAddressesForMac(link.mac.c_str(), ipv4, ipv6));
        EXPECT_EQ(ipv4.Text(), link.ipv4.empty() ? std::string() : link.ipv4.back());
        EXPECT_EQ(ipv6.Text(), link.ipv6.empty() ? std::string() : link.ipv6.back());

        NetPortParser p((link.mac + ":1666").c_str());
        const std::string expected = !link.ipv4.empty()
                                         ? link.ipv4.back()
                                         : (!link.ipv6.empty() ? link.ipv6.back() : link.mac);
        EXPECT_EQ(p.Host().Text(), expected);
        NetPortParser six(("tcp6:[" + link.mac + "]:1666").c_str());
        const std::string expected6 = !link.ipv6.empty() ? link.ipv6.back() : expected;
        EXPECT_EQ(six.Host().Text(), expected6);
    }
    // A hardware address no interface has.
    StrBuf ipv4, ipv6;
    EXPECT_FALSE(GetAddressesForMac("0E:00:5E:00:53:FE", ipv4, ipv6));
}

} // namespace netmaclookup_test

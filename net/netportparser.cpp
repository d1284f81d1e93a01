// Parsing of server addresses and the address-family predicates.

#include "net/netportparser.h"

#include "net/netmaclookup.h"

#include "support/ascii.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Splits a server address such as ssl:host:1666 into prefix, host, port and IPv6 scope, and tells
// which address families it may use. The constructor runs Parse, which looks up the prefix, cuts
// the rest at its colons and narrows an open prefix when the host is a numeric address. The family
// predicates then go by the resulting prefix type, with a tunable deciding for types that name no
// family. Parse reports no errors; CheckSyntax does that as a separate step. A prefix table ends
// in an entry with an empty name, which doubles as the answer for no prefix.
const NetPortPrefix builtinPrefixes[] = {
    {"jsh", PT_JSH},     {"rsh", PT_RSH},     {"tcp", PT_TCP}, {"tcp4", PT_TCP4}, {"tcp6", PT_TCP6},
    {"tcp46", PT_TCP46}, {"tcp64", PT_TCP64}, {"ssl", PT_SSL}, {"ssl4", PT_SSL4}, {"ssl6", PT_SSL6},
    {"ssl46", PT_SSL46}, {"ssl64", PT_SSL64}, {"", PT_NONE},
};

const NetPortPrefix &EndEntry(const NetPortPrefix *table)
{
    while (*table->name)
        ++table;
    return *table;
}

const NetPortPrefix &Entry(int type)
{
    for (const NetPortPrefix *p = builtinPrefixes; *p->name; ++p)
        if (p->type == type) return *p;
    return EndEntry(builtinPrefixes);
}

using Ascii::IsAlnum;
using Ascii::IsDigit;
using Ascii::IsHexDigit;

// Whole-name match: a shorter name is no match for a longer entry.
const NetPortPrefix *Search(const NetPortPrefix *table, const char *name, int length)
{
    for (; *table->name; ++table)
    {
        if (static_cast<int>(std::strlen(table->name)) != length) continue;
        int i = 0;
        // The typed name is folded but the table's is not, so a table has to hold its names in
        // folded form.
        while (i < length && Ascii::Fold(name[i]) == table->name[i])
            ++i;
        if (i == length) return table;
    }
    return nullptr;
}

} // namespace

bool IsIPv4Literal(const char *text)
{
    if (!*text) return false;
    int dots = 0;
    for (const char *p = text; *p; ++p)
    {
        if (*p == '.')
            ++dots;
        else if (!IsDigit(*p))
            return false;
    }
    return dots == 3;
}

// Needs at least two colons, and either seven in all or a double one: ::1 passes, while the five
// single colons of a hardware address fail.
bool IsIPv6Literal(const char *text)
{
    if (!*text || std::strcmp(text, "[") == 0) return false;
    bool bracket = *text == '[';
    const char *p = bracket ? text + 1 : text;
    int colons = 0, dots = 0, doubleColons = 0;
    char previous = 0;
    for (; *p; ++p)
    {
        char c = *p;
        if (c == ']')
        {
            if (!bracket || p[1]) return false;
            break;
        }
        if (c == '%')
        {
            // The scope runs to the end, or to a closing bracket.
            for (++p; *p; ++p)
            {
                if (*p == ']' && bracket && !p[1]) break;
                if (!IsAlnum(*p)) return false;
            }
            break;
        }
        if (c == ':')
        {
            // A dotted IPv4 part has to come last, as in ::ffff:10.0.0.1.
            if (dots) return false;
            ++colons;
            if (previous == ':') ++doubleColons;
        }
        else if (c == '.')
        {
            ++dots;
        }
        else if (!IsHexDigit(c))
        {
            return false;
        }
        previous = c;
    }
    return colons > 1 && (dots == 0 || dots == 3) && (colons == 7 || doubleColons > 0);
}

bool IsMacAddress(const char *text)
{
    if (!*text) return false;
    size_t n = std::strlen(text);
    if (text[0] == '[')
    {
        if (n < 2 || text[n - 1] != ']') return false;
        ++text;
        n -= 2;
    }
    if (n != 17) return false;
    for (size_t i = 0; i < n; ++i)
    {
        // Positions 2, 5, 8, 11 and 14 hold the colons, the others hex digits.
        if (i % 3 == 2 ? text[i] != ':' : !IsHexDigit(text[i])) return false;
    }
    return true;
}

NetPortParser::NetPortParser() : prefix(EndEntry(builtinPrefixes)) {}

NetPortParser::NetPortParser(const char *address)
    : text(address ? address : ""), prefix(EndEntry(builtinPrefixes))
{
    Parse();
}

NetPortParser::NetPortParser(const NetPortParser &other) : prefix(other.prefix)
{
    *this = other;
}

NetPortParser &NetPortParser::operator=(const NetPortParser &other)
{
    if (this == &other) return *this;
    text.Set(other.text);
    transport.Set(other.transport);
    host.Set(other.host);
    port.Set(other.port);
    hostPort.Set(other.hostPort);
    // The scope belongs to the host; a copy without it would connect an
    // IPv6 link-local address on no interface.
    zone.Set(other.zone);
    portColon = other.portColon;
    prefix = other.prefix;
    extraPrefixes = other.extraPrefixes;
    return *this;
}

// The scope is not compared because Parse cuts it from host, which still contains it. Extra prefix
// tables compare by pointer, not by content.
bool NetPortParser::operator==(const NetPortParser &other) const
{
    auto same = [](const StrBuf &a, const StrBuf &b)
    { return a.Length() == b.Length() && std::memcmp(a.Text(), b.Text(), a.Length()) == 0; };
    return same(text, other.text) && same(transport, other.transport) && same(host, other.host) &&
           same(port, other.port) && same(hostPort, other.hostPort) &&
           portColon == other.portColon && prefix.type == other.prefix.type &&
           extraPrefixes == other.extraPrefixes;
}

// A port that does not start with a number, such as a service name, gives 0.
int NetPortParser::PortNumber() const
{
    return std::atoi(port.Text());
}

// Parse has already turned numeric hosts into a tcp4, tcp6, ssl4 or ssl6 type, so those no longer
// count as open.
bool NetPortParser::FamilyOpen() const
{
    return prefix.type == PT_NONE || prefix.type == PT_TCP || prefix.type == PT_SSL;
}

bool NetPortParser::AllowsIPv4() const
{
    int t = prefix.type;
    return !(t == PT_JSH || t == PT_RSH || t == PT_TCP6 || t == PT_SSL6);
}

bool NetPortParser::AllowsIPv6() const
{
    if (FamilyOpen()) return Tunables::Get(T_NET_RFC3484) != 0;
    // The range tests rest on the numbering of the PT_ values; reordering them changes the answer
    // here and in NamesIPv6.
    int t = prefix.type;
    return (t >= PT_TCP6 && t <= PT_TCP64) || (t >= PT_SSL6 && t <= PT_SSL64);
}

bool NetPortParser::RequiresIPv4() const
{
    if (FamilyOpen()) return Tunables::Get(T_NET_RFC3484) == 0;
    return prefix.type == PT_TCP4 || prefix.type == PT_SSL4;
}

bool NetPortParser::RequiresIPv6() const
{
    return prefix.type == PT_TCP6 || prefix.type == PT_SSL6;
}

bool NetPortParser::PrefersIPv6() const
{
    int t = prefix.type;
    return t == PT_TCP6 || t == PT_TCP64 || t == PT_SSL6 || t == PT_SSL64;
}

// Unlike AllowsIPv6, this ignores the tunable: an open prefix is false whatever the setting.
bool NetPortParser::NamesIPv6() const
{
    int t = prefix.type;
    return (t >= PT_TCP6 && t <= PT_TCP64) || (t >= PT_SSL6 && t <= PT_SSL64);
}

bool NetPortParser::UsesResolverOrder() const
{
    return FamilyOpen() && Tunables::Get(T_NET_RFC3484) != 0;
}

bool NetPortParser::CheckSyntax(Error *e) const
{
    bool command = IsRsh() || IsJsh();
    if (!command && std::memchr(host.Text(), ',', host.Length()))
    {
        e->Set(MsgRpc::ZVPORTServerNotValid) << text;
        return false;
    }
    // A colon with nothing after it is enough, so "host:" passes; "[::1]" has neither colon nor
    // port and fails.
    if (command || portColon || port.Length()) return true;
    e->Set(MsgServer::NetworkAddressDoesNotInclude) << text;
    return false;
}

// Built-in names win over extra ones. A word found in neither table, like perf in perf:1666,
// yields a terminator, and Parse then keeps it as the host.
const NetPortPrefix &NetPortParser::FindPrefix(const char *name, int length) const
{
    if (length < 3 || length > 5) return EndEntry(builtinPrefixes);
    if (const NetPortPrefix *p = Search(builtinPrefixes, name, length)) return *p;
    if (extraPrefixes)
    {
        if (const NetPortPrefix *p = Search(extraPrefixes, name, length)) return *p;
        return EndEntry(extraPrefixes);
    }
    return EndEntry(builtinPrefixes);
}

void NetPortParser::Parse()
{
    const char *s = text.Text();
    NetPortPrefix entry = EndEntry(builtinPrefixes);
    const char *colon = std::strchr(s, ':');

    if (!colon)
    {
        if (std::strcmp(s, "jsh") == 0 || std::strcmp(s, "rsh") == 0)
        {
            prefix = Entry(s[0] == 'j' ? PT_JSH : PT_RSH);
            host.Set(s);
            hostPort.Set(s);
            transport.Set(prefix.name);
            return;
        }
    }
    else
    {
        entry = FindPrefix(s, static_cast<int>(colon - s));
        if (entry.type != PT_NONE) s = colon + 1;
        if (entry.type == PT_JSH || entry.type == PT_RSH)
        {
            // The command keeps its colons.
            prefix = entry;
            host.Set(s);
            hostPort.Set(s);
            transport.Set(prefix.name);
            return;
        }
    }

    const char *open = s;
    const char *close = nullptr;
    if (*s == '[' && std::strchr(s, ']'))
    {
        close = std::strrchr(s, ']');
        ++s;
    }
    // Counts the colons after the prefix; the one before the port is taken off again below,
    // leaving those of the host for the IPv6 test.
    int count = 0;
    const char *lastColon = nullptr;
    for (const char *p = s; *p; ++p)
    {
        if (*p == ':')
        {
            ++count;
            lastColon = p;
        }
    }

    if (close)
    {
        host.Set(s, static_cast<unsigned>(close - s));
        hostPort.Set(open);
        const char *portStart = close + 1;
        if (*portStart == ':')
        {
            portColon = true;
            --count;
            ++portStart;
        }
        port.Set(portStart);
    }
    else if (lastColon)
    {
        // The last colon is the separator: ::1:1666 gives host ::1 and port 1666. An IPv6 address
        // without a port therefore needs brackets.
        port.Set(lastColon + 1);
        host.Set(s, static_cast<unsigned>(lastColon - s));
        hostPort.Set(s);
        portColon = true;
        --count;
    }
    else
    {
        // With no colon left the whole rest is the port, as in 1666 or tcp:1666, and host stays
        // empty.
        port.Set(s);
        hostPort.Set(s);
    }

    // A host written as a hardware address stands for the local adapter
    // that has it; without one it stays as written.
    if (IsMacAddress(host.Text()))
    {
        StrBuf mac;
        if (host.Text()[0] == '[')
            mac.Set(host.Text() + 1, host.Length() - 2);
        else
            mac.Set(host);
        StrBuf ipv4, ipv6;
        if (GetAddressesForMac(mac.Text(), ipv4, ipv6))
        {
            const int t = entry.type;
            // PrefersIPv6 cannot be asked here, since prefix is not assigned until further down.
            const bool wantsIPv6 = t == PT_TCP6 || t == PT_TCP64 || t == PT_SSL6 || t == PT_SSL64;
            if (ipv4.Length() && !(ipv6.Length() && wantsIPv6))
                host.Set(ipv4);
            else if (ipv6.Length())
                host.Set(ipv6);
        }
    }

    if (IsIPv6Literal(host.Text()))
    {
        for (int i = static_cast<int>(host.Length()) - 1; i >= 1; --i)
        {
            if (host.Text()[i] == '%')
            {
                // The scope keeps its percent sign and also stays in host: fe80::1%eth0 gives
                // %eth0.
                zone.Set(host.Text() + i, host.Length() - static_cast<unsigned>(i));
                break;
            }
        }
    }

    prefix = entry;
    if (prefix.type == PT_NONE || prefix.type == PT_TCP || prefix.type == PT_SSL)
    {
        bool ssl = prefix.type == PT_SSL;
        if (count >= 2 && IsIPv6Literal(host.Text()))
            prefix = Entry(ssl ? PT_SSL6 : PT_TCP6);
        else if (count < 2 && IsIPv4Literal(host.Text()))
            prefix = Entry(ssl ? PT_SSL4 : PT_TCP4);
    }
    transport.Set(prefix.name);
}

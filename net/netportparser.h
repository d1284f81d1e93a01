// NetPortParser: splits a server address ("1666", "host:1666",
// "ssl:host:1666", "tcp6:[fe80::1%eth0]:1666", "rsh:command") into transport
// prefix, host and port, refines the type from the host's shape and answers
// the address-family questions of socket set-up.

#pragma once

#include "support/error.h"
#include "support/strbuf.h"

enum PortType
{
    PT_NONE = 0,
    PT_JSH = 1,
    PT_RSH = 2,
    PT_TCP = 3,
    PT_TCP4 = 4,
    PT_TCP6 = 5,
    PT_TCP46 = 6,
    PT_TCP64 = 7,
    PT_SSL = 8,
    PT_SSL4 = 9,
    PT_SSL6 = 10,
    PT_SSL46 = 11,
    PT_SSL64 = 12,
};

// One row of a prefix table; a table ends with an empty name of type 0.
struct NetPortPrefix
{
    const char *name;
    int type;
};

// The shape tests of host texts.
bool IsIPv4Literal(const char *text);
bool IsIPv6Literal(const char *text);
bool IsMacAddress(const char *text);

class NetPortParser
{
public:
    NetPortParser();
    explicit NetPortParser(const char *address);
    NetPortParser(const NetPortParser &other);
    virtual ~NetPortParser() = default;

    virtual NetPortParser &operator=(const NetPortParser &other);
    virtual bool operator==(const NetPortParser &other) const;
    virtual bool operator!=(const NetPortParser &other) const { return !(*this == other); }

    const StrBuf &Text() const { return text; }
    const StrBuf &Transport() const { return transport; }
    const StrBuf &Host() const { return host; }
    const StrBuf &Port() const { return port; }
    const StrBuf &HostPort() const { return hostPort; }
    const StrBuf &Zone() const { return zone; }
    bool PortColon() const { return portColon; }
    const NetPortPrefix &Prefix() const { return prefix; }
    int Type() const { return prefix.type; }
    const NetPortPrefix *ExtraPrefixes() const { return extraPrefixes; }
    int PortNumber() const;

    bool IsJsh() const { return prefix.type == PT_JSH; }
    bool IsRsh() const { return prefix.type == PT_RSH; }
    bool IsSsl() const { return prefix.type >= PT_SSL && prefix.type <= PT_SSL64; }
    bool AllowsIPv4() const;
    bool AllowsIPv6() const;
    bool RequiresIPv4() const;
    bool RequiresIPv6() const;
    bool PrefersIPv6() const;
    bool NamesIPv6() const;
    bool UsesResolverOrder() const;

    // False with e set when the address cannot name a server.
    [[nodiscard]] bool CheckSyntax(Error *e) const;

    // The table row whose name equals the first length characters of name
    // (ASCII case ignored); the end row (type 0) when none does.
    const NetPortPrefix &FindPrefix(const char *name, int length) const;

private:
    void Parse();
    bool FamilyOpen() const;

    StrBuf text;
    StrBuf transport;
    StrBuf host;
    StrBuf port;
    StrBuf hostPort;
    StrBuf zone;
    bool portColon = false;
    NetPortPrefix prefix;
    const NetPortPrefix *extraPrefixes = nullptr;
};

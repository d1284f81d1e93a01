// Server-address parsing: the address forms, the type refinement from the
// host's shape, the family predicates, the syntax check and the literal tests.

#include "net/netportparser.h"

#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace netportparser_test
{

namespace
{

// One address and what NetPortParser must report for it. The expected type and transport are those
// after the host's shape has been taken into account, so they can differ from the prefix as
// written.
struct ParseCase
{
    const char *address;
    int type;
    const char *transport;
    // Brackets are taken off here but a zone stays on. For rsh and jsh the whole command lands
    // here, colons included, and a bare "rsh" is its own host.
    const char *host;
    const char *port;
    // The address without its recognised prefix, with any brackets kept as written.
    const char *hostPort;
    // True only when a colon parts host from port. In "tcp:1666" the colon belongs to the prefix,
    // and in "[::1]1666" the port follows the bracket directly, so both are false.
    bool portColon;
    // The scope with its percent sign, repeated from the end of the host.
    const char *zone;
};

// Take "ssl:[::1]:1666": the known prefix comes off, leaving "[::1]:1666" as host and port; the
// last colon yields port 1666, the brackets go, and the host "::1" turns PT_SSL into PT_SSL6. An
// unknown prefix is not an error: "tcp65:myhost:1666" keeps it as part of the host. The hardware
// address in the last row stays as written only where no adapter of the machine carries it,
// because the parser would otherwise put that adapter's address in its place.
const ParseCase parseCases[] = {
    {"1666", PT_NONE, "", "", "1666", "1666", false, ""},
    {"", PT_NONE, "", "", "", "", false, ""},
    {"myhost:", PT_NONE, "", "myhost", "", "myhost:", true, ""},
    {"myhost:1666", PT_NONE, "", "myhost", "1666", "myhost:1666", true, ""},
    {"tcp:1666", PT_TCP, "tcp", "", "1666", "1666", false, ""},
    {"tcp:myhost:1666", PT_TCP, "tcp", "myhost", "1666", "myhost:1666", true, ""},
    {"TCP6:myhost:1666", PT_TCP6, "tcp6", "myhost", "1666", "myhost:1666", true, ""},
    {"tcp4:myhost:1666", PT_TCP4, "tcp4", "myhost", "1666", "myhost:1666", true, ""},
    {"tcp46:myhost:1666", PT_TCP46, "tcp46", "myhost", "1666", "myhost:1666", true, ""},
    {"tcp64:myhost:1666", PT_TCP64, "tcp64", "myhost", "1666", "myhost:1666", true, ""},
    {"tcp65:myhost:1666", PT_NONE, "", "tcp65:myhost", "1666", "tcp65:myhost:1666", true, ""},
    {"ssl:myhost:1666", PT_SSL, "ssl", "myhost", "1666", "myhost:1666", true, ""},
    {"Ssl4:myhost:1666", PT_SSL4, "ssl4", "myhost", "1666", "myhost:1666", true, ""},
    {"ssl6:myhost:1666", PT_SSL6, "ssl6", "myhost", "1666", "myhost:1666", true, ""},
    {"ssl46:1.2.3.4:1666", PT_SSL46, "ssl46", "1.2.3.4", "1666", "1.2.3.4:1666", true, ""},
    {"ssl64:myhost:1666", PT_SSL64, "ssl64", "myhost", "1666", "myhost:1666", true, ""},
    {"ssl:1.2.3.4:1666", PT_SSL4, "ssl4", "1.2.3.4", "1666", "1.2.3.4:1666", true, ""},
    {"1.2.3.4:1666", PT_TCP4, "tcp4", "1.2.3.4", "1666", "1.2.3.4:1666", true, ""},
    {"tcp:1.2.3.4:1666", PT_TCP4, "tcp4", "1.2.3.4", "1666", "1.2.3.4:1666", true, ""},
    {"[::1]:1666", PT_TCP6, "tcp6", "::1", "1666", "[::1]:1666", true, ""},
    {"ssl:[::1]:1666", PT_SSL6, "ssl6", "::1", "1666", "[::1]:1666", true, ""},
    {"[fe80::1%eth0]:1666", PT_TCP6, "tcp6", "fe80::1%eth0", "1666", "[fe80::1%eth0]:1666", true,
     "%eth0"},
    {"tcp6:[fe80::1%eth0]:1666", PT_TCP6, "tcp6", "fe80::1%eth0", "1666", "[fe80::1%eth0]:1666",
     true, "%eth0"},
    {"[::1]1666", PT_TCP6, "tcp6", "::1", "1666", "[::1]1666", false, ""},
    {"[::1]", PT_TCP6, "tcp6", "::1", "", "[::1]", false, ""},
    {"[myhost]:1666", PT_NONE, "", "myhost", "1666", "[myhost]:1666", true, ""},
    {"::1:1666", PT_TCP6, "tcp6", "::1", "1666", "::1:1666", true, ""},
    {"[1.2.3.4]:1666", PT_TCP4, "tcp4", "1.2.3.4", "1666", "[1.2.3.4]:1666", true, ""},
    {"tcp4:[::1]:1666", PT_TCP4, "tcp4", "::1", "1666", "[::1]:1666", true, ""},
    {"rsh", PT_RSH, "rsh", "rsh", "", "rsh", false, ""},
    {"jsh", PT_JSH, "jsh", "jsh", "", "jsh", false, ""},
    {"rsh:cmd -x:y", PT_RSH, "rsh", "cmd -x:y", "", "cmd -x:y", false, ""},
    {"JSH:server -i", PT_JSH, "jsh", "server -i", "", "server -i", false, ""},
    {"a,b:1666", PT_NONE, "", "a,b", "1666", "a,b:1666", true, ""},
    {"00:11:22:33:44:55:1666", PT_NONE, "", "00:11:22:33:44:55", "1666", "00:11:22:33:44:55:1666",
     true, ""},
};

TEST(NetPortParserTest, ParsesAddressForms)
{
    for (const ParseCase &c : parseCases)
    {
        // The expectations below do not stop the loop, so a failure has to say which row it came
        // from.
        SCOPED_TRACE(c.address);
        NetPortParser parsed(c.address);
        // The original text is kept exactly, upper case included, even where the transport name is
        // lowered.
        EXPECT_STREQ(parsed.Text().Text(), c.address);
        EXPECT_EQ(parsed.Type(), c.type);
        EXPECT_STREQ(parsed.Transport().Text(), c.transport);
        EXPECT_STREQ(parsed.Host().Text(), c.host);
        EXPECT_STREQ(parsed.Port().Text(), c.port);
        EXPECT_STREQ(parsed.HostPort().Text(), c.hostPort);
        EXPECT_EQ(parsed.PortColon(), c.portColon);
        EXPECT_STREQ(parsed.Zone().Text(), c.zone);
        EXPECT_EQ(parsed.ExtraPrefixes(), nullptr);
    }
}

// A service name and a missing port both give 0, so a caller that must tell them apart has to look
// at Port().
TEST(NetPortParserTest, PortNumberIsNumericValueOrZero)
{
    EXPECT_EQ(NetPortParser("myhost:1666").PortNumber(), 1666);
    EXPECT_EQ(NetPortParser("myhost:service").PortNumber(), 0);
    EXPECT_EQ(NetPortParser("").PortNumber(), 0);
}

TEST(NetPortParserTest, DefaultConstructorLeavesEverythingEmpty)
{
    NetPortParser unparsed;
    EXPECT_EQ(unparsed.Text().Length(), 0u);
    EXPECT_EQ(unparsed.Host().Length(), 0u);
    EXPECT_EQ(unparsed.Port().Length(), 0u);
    EXPECT_FALSE(unparsed.PortColon());
    EXPECT_EQ(unparsed.Type(), PT_NONE);
    // Even with nothing parsed, Prefix() gives an entry whose name can be read as a string.
    EXPECT_STREQ(unparsed.Prefix().name, "");

    // A missing text is taken as an empty address rather than dereferenced.
    NetPortParser none(nullptr);
    EXPECT_EQ(none.Text().Length(), 0u);
    EXPECT_EQ(none.Type(), PT_NONE);
    Error e;
    // An address made from a null pointer fails the check for want of a port, just as an empty one
    // does.
    EXPECT_FALSE(none.CheckSyntax(&e));
}

struct SyntaxCase
{
    const char *address;
    bool valid;
    int subsystem; // of the message when not valid
    int subcode;
};

// The port counts as given once its colon is there, so "myhost:" passes although the port is
// empty, while "[::1]" has neither colon nor port. A comma in the host is refused, with or without
// a prefix. The rsh forms are exempt from both rules, since their text is a command: "rsh:cmd a,b"
// passes.
const SyntaxCase syntaxCases[] = {
    {"1666", true, 0, 0},     {"myhost:", true, 0, 0},     {"tcp:myhost:1666", true, 0, 0},
    {"rsh", true, 0, 0},      {"rsh:cmd a,b", true, 0, 0}, {"", false, 7, 672},
    {"[::1]", false, 7, 672}, {"a,b:1666", false, 3, 70},  {"ssl:a,b:1666", false, 3, 70},
};

TEST(NetPortParserTest, CheckSyntaxJudgesHostAndPort)
{
    for (const SyntaxCase &c : syntaxCases)
    {
        SCOPED_TRACE(c.address);
        NetPortParser parsed(c.address);
        Error e;
        EXPECT_EQ(parsed.CheckSyntax(&e), c.valid);
        // The return value and the error must agree: a refusal leaves a message, and a valid
        // address leaves the error unset.
        EXPECT_EQ(e.Test(), !c.valid);
        if (!c.valid)
        {
            const ErrorId *id = e.GetId(0);
            // Fatal, because the id is dereferenced next; a failure here also ends the test before
            // the remaining rows.
            ASSERT_NE(id, nullptr);
            EXPECT_EQ(id->SubSystem(), c.subsystem);
            EXPECT_EQ(id->SubCode(), c.subcode);
            StrBuf text;
            e.Fmt(text);
            EXPECT_NE(std::strstr(text.Text(), c.address), nullptr) << text.Text();
        }
    }
}

TEST(NetPortParserTest, CheckSyntaxMessagesNameTheAddress)
{
    Error e;
    (void)NetPortParser("").CheckSyntax(&e); // this test reads the message only
    StrBuf text;
    e.Fmt(text);
    EXPECT_STREQ(text.Text(), "This network address '' does not include a port name or number.");
    Error e2;
    (void)NetPortParser("a,b:1666").CheckSyntax(&e2); // the message only
    // The same buffer is used again, so this also relies on Fmt replacing the earlier message
    // instead of adding to it.
    e2.Fmt(text);
    EXPECT_STREQ(text.Text(), "ZVPORT for this server is not valid: a,b:1666.");
}

// The expected answers of the predicates for one prefix. In the rows, a family is required exactly
// when it is the only one allowed, so tcp46 and tcp64 allow both and require neither.
struct FamilyCase
{
    const char *address;
    bool jsh, rsh, ssl;
    // names6 holds for any prefix with a 6 in it, prefers6 only where the 6 comes first or alone:
    // tcp46 names IPv6 without preferring it, tcp64 does both. The rsh and jsh types answer false
    // throughout, as they run a command and have no address family.
    bool allows4, allows6, requires4, requires6, prefers6, names6, resolverOrder;
};

// Predicates with net.rfc3484 at its default 0.
const FamilyCase familyCases[] = {
    {"myhost:1", false, false, false, true, false, true, false, false, false, false},
    {"jsh", true, false, false, false, false, false, false, false, false, false},
    {"rsh", false, true, false, false, false, false, false, false, false, false},
    {"tcp:myhost:1", false, false, false, true, false, true, false, false, false, false},
    {"tcp4:myhost:1", false, false, false, true, false, true, false, false, false, false},
    {"tcp6:myhost:1", false, false, false, false, true, false, true, true, true, false},
    {"tcp46:myhost:1", false, false, false, true, true, false, false, false, true, false},
    {"tcp64:myhost:1", false, false, false, true, true, false, false, true, true, false},
    {"ssl:myhost:1", false, false, true, true, false, true, false, false, false, false},
    {"ssl4:myhost:1", false, false, true, true, false, true, false, false, false, false},
    {"ssl6:myhost:1", false, false, true, false, true, false, true, true, true, false},
    {"ssl46:myhost:1", false, false, true, true, true, false, false, false, true, false},
    {"ssl64:myhost:1", false, false, true, true, true, false, false, true, true, false},
};

// The table counts on net.rfc3484 being 0, so a test that changes the setting must not let the
// change outlast it.
TEST(NetPortParserTest, FamilyPredicatesFollowTheType)
{
    for (const FamilyCase &c : familyCases)
    {
        SCOPED_TRACE(c.address);
        NetPortParser parsed(c.address);
        EXPECT_EQ(parsed.IsJsh(), c.jsh);
        EXPECT_EQ(parsed.IsRsh(), c.rsh);
        EXPECT_EQ(parsed.IsSsl(), c.ssl);
        EXPECT_EQ(parsed.AllowsIPv4(), c.allows4);
        EXPECT_EQ(parsed.AllowsIPv6(), c.allows6);
        EXPECT_EQ(parsed.RequiresIPv4(), c.requires4);
        EXPECT_EQ(parsed.RequiresIPv6(), c.requires6);
        EXPECT_EQ(parsed.PrefersIPv6(), c.prefers6);
        EXPECT_EQ(parsed.NamesIPv6(), c.names6);
        EXPECT_EQ(parsed.UsesResolverOrder(), c.resolverOrder);
    }
}

TEST(NetPortParserTest, Rfc3484OpensTheFamilyOfUnprefixedPorts)
{
    // Taken before the setting is changed, so that the change stays within this test.
    Tunables::Snapshot snapshot;
    Debug::SetLevels("net.rfc3484=1");
    // Confirms that the setting took hold; without it the failures below would seem to lie in the
    // predicates.
    ASSERT_EQ(Tunables::Get(T_NET_RFC3484), 1);
    // Host names rather than numeric addresses, because a literal would fix the family through the
    // type and the setting would no longer matter.
    for (const char *address : {"myhost:1", "tcp:myhost:1", "ssl:myhost:1"})
    {
        SCOPED_TRACE(address);
        NetPortParser parsed(address);
        EXPECT_TRUE(parsed.AllowsIPv4());
        EXPECT_TRUE(parsed.AllowsIPv6());
        // With the setting at 0, "myhost:1" requires IPv4 and refuses IPv6. Here both are open,
        // and the order is left to the resolver, which is why IPv6 is not preferred either.
        EXPECT_FALSE(parsed.RequiresIPv4());
        EXPECT_TRUE(parsed.UsesResolverOrder());
        EXPECT_FALSE(parsed.PrefersIPv6());
    }
    // A family in the prefix is not affected.
    NetPortParser ipv4Only("tcp4:myhost:1");
    EXPECT_TRUE(ipv4Only.RequiresIPv4());
    EXPECT_FALSE(ipv4Only.AllowsIPv6());
    EXPECT_FALSE(ipv4Only.UsesResolverOrder());
}

// The length decides what is compared, so a prefix can be looked up in the middle of an address:
// "tcp4:" with length 3 is "tcp", whereas "tcp" with length 4 takes in the terminator and matches
// nothing. Case is ignored.
TEST(NetPortParserTest, FindPrefixMatchesWholeNamesOnly)
{
    NetPortParser table;
    struct
    {
        const char *name;
        int length;
        int type;
    } cases[] = {
        {"tcp", 3, PT_TCP},     {"TCP", 3, PT_TCP},    {"tcp4", 4, PT_TCP4}, {"tcp4:", 3, PT_TCP},
        {"ssl64", 5, PT_SSL64}, {"tcp65", 5, PT_NONE}, {"tc", 2, PT_NONE},   {"tcp466", 6, PT_NONE},
        {"jsh", 3, PT_JSH},     {"RsH", 3, PT_RSH},    {"tcp", 4, PT_NONE},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // No match still gives an entry that can be read, with type PT_NONE.
        EXPECT_EQ(table.FindPrefix(c.name, c.length).type, c.type);
    }
}

TEST(NetPortParserTest, AssignmentAndEquality)
{
    NetPortParser scoped("tcp6:[fe80::1%eth0]:1666");
    NetPortParser assigned;
    EXPECT_TRUE(scoped != assigned);
    assigned = scoped;
    EXPECT_TRUE(scoped == assigned);
    EXPECT_FALSE(scoped != assigned);
    EXPECT_EQ(assigned.Type(), PT_TCP6);
    EXPECT_STREQ(assigned.Host().Text(), "fe80::1%eth0");
    // The scope travels with the host it belongs to.
    EXPECT_STREQ(assigned.Zone().Text(), "%eth0");
    NetPortParser copied(scoped);
    EXPECT_TRUE(copied == scoped);
    EXPECT_STREQ(copied.Zone().Text(), "%eth0");

    // Assigning an object to itself must leave its strings intact. The comparison is with scoped,
    // a separate object, since comparing assigned with itself could not show lost contents.
    NetPortParser &self = assigned;
    assigned = self;
    EXPECT_TRUE(scoped == assigned);

    EXPECT_FALSE(NetPortParser("myhost:1666") == NetPortParser("myhost:1667"));
    // Same host and port, yet unequal: a written "tcp:" sets a type that the bare form does not
    // have.
    EXPECT_FALSE(NetPortParser("tcp:myhost:1666") == NetPortParser("myhost:1666"));
    // The trailing colon makes a difference, as it marks the text before it as a host with an
    // empty port.
    EXPECT_FALSE(NetPortParser("myhost:") == NetPortParser("myhost"));
}

// A text and which of the three literal tests accept it; no row is accepted by more than one.
struct LiteralCase
{
    const char *text;
    bool ipv4, ipv6, mac;
};

const LiteralCase literalCases[] = {
    {"", false, false, false},
    {"1.2.3.4", true, false, false},
    {"1..2.3", true, false, false},
    {"999.1.1.1", true, false, false},
    {"1.2.3", false, false, false},
    {"1.2.3.4.5", false, false, false},
    {"1.2.3.a", false, false, false},
    {"1.2.3.4:", false, false, false},
    {"::1", false, true, false},
    {"[::1]", false, true, false},
    {"[::1", false, true, false},
    {"::1]", false, false, false},
    {"[", false, false, false},
    {"1:2:3:4:5:6:7:8", false, true, false},
    {"1:2:3:4:5:6:7", false, false, false},
    {"fe80::1%eth0", false, true, false},
    {"[fe80::1%eth0]", false, true, false},
    {"fe80::1%eth-0", false, false, false},
    {"::ffff:1.2.3.4", false, true, false},
    {"::ffff:1.2.3", false, false, false},
    {"::1.2.3.4:5", false, false, false},
    {"::g", false, false, false},
    {"a:b", false, false, false},
    {"myhost", false, false, false},
    {"00:11:22:33:44:55", false, false, true},
    {"[aA:bB:cC:dD:eE:fF]", false, false, true},
    {"00:11:22:33:44", false, false, false},
    {"00:11:22:33:44:5", false, false, false},
    {"00:11:22:33:44:555", false, false, false},
    {"00-11-22-33-44-55", false, false, false},
    {"[00:11:22:33:44:55", false, false, false},
    {"00:11:22:33:44:gg", false, false, false},
};

// Each text goes through all three functions, so a row also checks that the other two refuse it.
// The parser depends on that: an IPv6 literal settles the type, while a hardware address is looked
// up among the adapters.
TEST(NetPortParserTest, LiteralTests)
{
    for (const LiteralCase &c : literalCases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsIPv4Literal(c.text), c.ipv4);
        EXPECT_EQ(IsIPv6Literal(c.text), c.ipv6);
        EXPECT_EQ(IsMacAddress(c.text), c.mac);
    }
}

} // namespace

} // namespace netportparser_test

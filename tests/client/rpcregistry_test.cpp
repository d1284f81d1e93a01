// The function registry and the built-in table.

#include <gtest/gtest.h>

#include <string>

#include "client/rpc.h"
#include "client/rpcbuiltins.h"
#include "client/rpcfunctionregistry.h"
#include "client/rpcservice.h"

namespace rpcregistry_test
{

namespace
{

// The two handlers have empty bodies because the tests only compare their addresses to tell which
// table an entry came from.
void Mine(Rpc *, Error *) {}
void Other(Rpc *, Error *) {}

// "protocol" is also a built-in name and "client-Thing" appears in both tables, so each lookup
// below has a competing entry. The null row marks the end.
const RpcFunction mineTable[] = {{"protocol", Mine}, {"client-Thing", Mine}, {nullptr, nullptr}};
const RpcFunction otherTable[] = {{"client-Thing", Other}, {nullptr, nullptr}};

} // namespace

TEST(RpcBuiltins, TableHoldsTheEightFunctionsInOrder)
{
    const char *order[] = {"compress1", "compress2", "echo",    "flush1",
                           "flush2",    "protocol",  "release", "release2"};
    int n = 0;
    for (const RpcFunction *f = RpcBuiltinFunctions; f->name; ++f, ++n)
    {
        // This must stop the test rather than just record a failure: a ninth entry would make the
        // next line read past the end of order.
        ASSERT_LT(n, 8);
        EXPECT_STREQ(f->name, order[n]);
        EXPECT_NE(f->handler, nullptr);
    }
    // Catches a table that ends early, which the loop alone would pass without complaint.
    EXPECT_EQ(n, 8);

    // No AddFunctions call is made here, so whatever Find returns was registered by the service
    // itself.
    RpcService service;
    for (const char *name : order)
        EXPECT_NE(service.GetRegistry()->Find(name), nullptr) << name;
    EXPECT_EQ(service.GetRegistry()->Find("errorHandler"), nullptr);
    EXPECT_EQ(service.GetRegistry()->Find("funcHandler"), nullptr);
}

TEST(RpcFunctionRegistry, LaterTablesHideEarlierOnesAndNamesMatchExactly)
{
    RpcService service;
    // The order of these two calls decides the result: with them swapped, "client-Thing" would
    // resolve to Mine.
    service.AddFunctions(mineTable);
    service.AddFunctions(otherTable);
    RpcFunctionRegistry *registry = service.GetRegistry();

    struct Case
    {
        const char *name;
        RpcFunctionHandler handler; // null: not found
    } cases[] = {
        {"protocol", Mine},      // the client's own hides the built-in
        {"client-Thing", Other}, // newest table first
        {"Protocol", nullptr},   // no case folding
        {"protoco", nullptr},    {"", nullptr},
    };
    for (const Case &c : cases)
    {
        const RpcFunction *f = registry->Find(c.name);
        if (!c.handler)
            EXPECT_EQ(f, nullptr) << c.name;
        else
        {
            // Stops here on a failed lookup, since the next line dereferences f.
            ASSERT_NE(f, nullptr) << c.name;
            EXPECT_EQ(f->handler, c.handler) << c.name;
        }
    }
    // Built-ins nobody hides are still found.
    const RpcFunction *echo = registry->Find("echo");
    ASSERT_NE(echo, nullptr);
    EXPECT_STREQ(echo->name, "echo");
}

TEST(RpcTracePrefix, OneTextPerEndpointKind)
{
    // Indexed by kind, 0 to 13. If KIND_COUNT grew, the added slots would be null and fail the
    // comparison, even against an empty prefix.
    const char *expected[Rpc::KIND_COUNT] = {
        "",     "rmt: ", "px: ",    "",      "bgd: ", "pxc: ", "rpl: ",
        "bs: ", "bc: ",  "rauth: ", "sbx: ", "x3: ",  "ukn: ", "dmrpc: "};
    for (int kind = 0; kind < Rpc::KIND_COUNT; ++kind)
        EXPECT_STREQ(Rpc::TracePrefixOf(kind), expected[kind]) << kind;
    // One past the last kind and one below the first: both give an empty string, not null.
    EXPECT_STREQ(Rpc::TracePrefixOf(14), "");
    EXPECT_STREQ(Rpc::TracePrefixOf(-1), "");

    RpcService service;
    Rpc rpc(&service);
    // An Rpc that never connected reports kind 12, whose row in expected is "ukn: ".
    EXPECT_EQ(rpc.EndpointKind(), 12);
    EXPECT_STREQ(rpc.TracePrefix(), "ukn: ");
}

TEST(RpcService, ProtocolVariablesKeepTheirOrder)
{
    RpcService service;
    service.SetProtocol("cmpfile", "");
    service.SetProtocol("client", "96");
    // The text is split at the first equals sign, so "tag=a=b" gives tag the value "a=b"; without
    // a sign the whole text is the name and the value is empty.
    service.SetProtocolV("api=99");
    service.SetProtocolV("enableStreams");
    service.SetProtocolV("tag=a=b");
    service.ReplaceProtocol("chunking", StrRef(""));
    service.ReplaceProtocol("chunking", StrRef("")); // announced once
    service.ReplaceProtocol("client", StrRef("97")); // in place

    struct Row
    {
        const char *name;
        const char *value;
    } expected[] = {{"cmpfile", ""},       {"client", "97"}, {"api", "99"},
                    {"enableStreams", ""}, {"tag", "a=b"},   {"chunking", ""}};
    StrDict &vars = service.GetProtocolVars();
    // Eight calls leave six variables, because the second "chunking" and the second "client" add
    // no row. "client" stays at index 1 with its new value 97.
    ASSERT_EQ(vars.VarCount(), 6);
    StrPtr name, value;
    for (int i = 0; i < 6; ++i)
    {
        ASSERT_TRUE(vars.VarAt(i, name, value));
        EXPECT_STREQ(name.Text(), expected[i].name) << i;
        EXPECT_STREQ(value.Text(), expected[i].value) << i;
    }
}

} // namespace rpcregistry_test

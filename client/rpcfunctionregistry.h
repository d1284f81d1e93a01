// RpcFunctionRegistry: where the functions a peer may call on this side are
// looked up by name.
//
// A function table is a static array of {name, handler} pairs ended by a
// pair whose name is null.  The registry keeps a list of such tables (it
// owns the list, never the tables) and searches the table added last first,
// so a table added later hides entries of the same name in earlier ones: the
// client's own table hides the built-in "protocol" and "release".

#pragma once

#include "support/strbuf.h"
#include "support/vararray.h"

class Error;
class Rpc;

// A handler reads its parameters from the Rpc as a dictionary (the received
// message), may build and send replies through it, and reports failure by
// setting the Error.
using RpcFunctionHandler = void (*)(Rpc *rpc, Error *e);

struct RpcFunction
{
    const char *name; // null ends a table
    RpcFunctionHandler handler;
};

class RpcFunctionRegistry
{
public:
    RpcFunctionRegistry() = default;
    RpcFunctionRegistry(const RpcFunctionRegistry &) = delete;
    RpcFunctionRegistry &operator=(const RpcFunctionRegistry &) = delete;
    ~RpcFunctionRegistry() = default;

    // Appends a table; it must outlive the registry.
    void Add(const RpcFunction *table);

    // The pair registered under exactly this name, newest table first, or
    // null.
    const RpcFunction *Find(const char *name) const;
    const RpcFunction *Find(const StrPtr &name) const { return Find(name.Text()); }

    int TableCount() const { return tables.Count(); }

private:
    VarArray tables; // of const RpcFunction *
};

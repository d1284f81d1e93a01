// RpcFunctionRegistry: the list of function tables, searched newest first.

#include "client/rpcfunctionregistry.h"

#include <cstring>

// Keeps bare table pointers and resolves a name by linear scans with exact, case-sensitive
// comparison; Add ignores a null table, so Find can walk each stored one without a check.
void RpcFunctionRegistry::Add(const RpcFunction *table)
{
    if (table) tables.Put(const_cast<RpcFunction *>(table));
}

const RpcFunction *RpcFunctionRegistry::Find(const char *name) const
{
    if (!name) return nullptr;
    for (int t = tables.Count() - 1; t >= 0; --t)
    {
        const auto *table = static_cast<const RpcFunction *>(tables.Get(t));
        for (const RpcFunction *f = table; f->name; ++f)
            if (std::strcmp(f->name, name) == 0) return f;
    }
    return nullptr;
}

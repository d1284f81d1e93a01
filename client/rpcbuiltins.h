// The built-in functions every connection understands: compression,
// echo, the flush exchange, the server's protocol level and release.  The
// RpcService registers this table first, so any table added later (the
// client's own) hides entries of the same name.

#pragma once

#include "client/rpcfunctionregistry.h"

// In this order: compress1, compress2, echo, flush1, flush2, protocol,
// release, release2; ended by a null name.
extern const RpcFunction RpcBuiltinFunctions[];

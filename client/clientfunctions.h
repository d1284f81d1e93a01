// The functions the server calls on the client while a command runs.
//
// ClientFunctionTable is registered by every Client ahead of the built-in
// functions, so its "protocol" and "release" hide the built-in ones.  It
// names the 51 functions in a fixed order and binds each "client-" name
// to its file service (clientservice.h) in clientfunctions.cpp, one row per
// name.  A name whose service is not built fails the call with "Internal
// function '%function%' unregistered!".
//
// Every handler receives the Client as its Rpc and an Error, empties the
// Client's translated-variable caches first, reads the received message
// through the Client's variable dictionary and reports failure in the
// Error.

#pragma once

#include "client/rpcfunctionregistry.h"

class Error;
class Rpc;

// 51 entries and the terminating null name.
extern const RpcFunction ClientFunctionTable[];
constexpr int clientFunctionCount = 51;

// The client's own handlers.
void ClientProtocol(Rpc *rpc, Error *e);
void ClientRelease(Rpc *rpc, Error *e);
void ClientErrorHandler(Rpc *rpc, Error *e);
// Stands for a file service that is not built.
void ClientFunctionNotBuilt(Rpc *rpc, Error *e);

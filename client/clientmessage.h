// Output, message and interaction services: the handles they keep between
// calls.  The services themselves are members of ClientServices
// (clientservice.h).
//
// A large variable arrives in pieces through client-WriteVarPartial and is
// assembled in a ClientVarHandle, which a later service (the chunk map of a
// file being sent) reads by name and deletes.  A progress indicator the
// server drives through client-Progress lives in a ProgressHandle.

#pragma once

#include <cstdint>

#include "client/handletable.h"
#include "support/strbuf.h"

class ClientProgress;

class ClientVarHandle : public LastChance
{
public:
    // The largest variable assembled is the tunable
    // "rpc.varpartial.maxsize"; a bigger total is refused as out of
    // boundaries before memory is taken for it.
    static int64_t MaxSize();

    ClientVarHandle() = default;
    ~ClientVarHandle() override = default;

    // The buffer grows as pieces arrive, up to the end of the furthest one,
    // never past the announced total.
    StrBuf buffer;
    int piecesExpected = 0;
    int piecesReceived = 0;
    int64_t totalSize = 0;
    int64_t bytesReceived = 0;
};

class ProgressHandle : public LastChance
{
public:
    explicit ProgressHandle(ClientProgress *progress) : progress(progress) {}
    ~ProgressHandle() override;

    ClientProgress *progress; // owned
};

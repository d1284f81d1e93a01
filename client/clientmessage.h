// Output, message and interaction services: the handles they keep between
// calls.  The services themselves are members of ClientServices
// (clientservice.h).
//
// A large variable arrives in pieces through client-WriteVarPartial and is
// assembled in a ClientVarHandle (clientvarhandle.h), which a later service
// (the chunk map of a file being sent) reads by name and deletes.  A
// progress indicator the server drives through client-Progress lives in a
// ProgressHandle.

#pragma once

#include "client/clientvarhandle.h"
#include "client/handletable.h"
#include "support/strbuf.h"

class ClientProgress;

class ProgressHandle : public LastChance
{
public:
    explicit ProgressHandle(ClientProgress *progress) : progress(progress) {}
    ~ProgressHandle() override;

    ClientProgress *progress; // owned
};

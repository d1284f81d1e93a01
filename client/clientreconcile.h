// Reconcile: the server compares what it knows of a workspace with what is
// on disk.
//
// client-ReconcileEdit is called once for each file the server believes is
// in the workspace and answers "missing", "same" or "exists"; the files it
// finds are remembered in a ReconcileHandle under the handle name
// "skipAdd".  client-ReconcileAdd then walks a local directory
// (clientreconcilewalk.h) and reports, in batches, the files the server
// does not know; client-ReconcileFlush forgets what was remembered.  The
// services are declared with the others in clientservice.h.

#pragma once

#include <cstdint>

#include "client/handletable.h"
#include "support/strarray.h"

class Client;

class ReconcileHandle : public LastChance
{
public:
    ReconcileHandle() = default;
    ~ReconcileHandle() override = default;

    // Local paths of the files the server knows.
    StrArray skipList;
    // client-ReconcileEdit calls that found no file.
    int32_t missingCount = 0;
};

// Deletes the handle of a command that ended without client-ReconcileFlush
// (its connection dropped, or the server never flushed): what one
// reconcile knew must not hide files from the next command's.
void ClientDiscardReconcileState(Client *client);

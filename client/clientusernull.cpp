// The silent user (clientusernull.h): it keeps the last error it is handed
// and drops everything else.

#include "client/clientusernull.h"

#include "support/error.h"

ClientUserNULL::ClientUserNULL(Error *e) : ClientUser(0, -1), error(e) {}

ClientUserNULL::~ClientUserNULL() = default;

void ClientUserNULL::HandleError(Error *err)
{
    if (!error) return;
    *error = *err;
    // The copy must outlive whatever the original's texts point into.
    error->Snap();
}

void ClientUserNULL::OutputError(const char *) {}

void ClientUserNULL::OutputInfo(char, const char *) {}

void ClientUserNULL::OutputText(const char *, int) {}

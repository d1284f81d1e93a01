// The alternative-sync helper lookup (see clientaltsync.h).

#include "client/clientaltsync.h"

#include "client/client.h"
#include "support/error.h"
#include "support/msgcatalog.h"

ClientAltSyncHandler *ClientAltSyncHandler::Get(Client *client, Error *e)
{
    const StrPtr &setting = client->GetAltSync();
    if (!setting.Length() || setting == "unset") return nullptr;
    e->Set(MsgClient::AltSyncErrorZVAPINotBuilt);
    return nullptr;
}

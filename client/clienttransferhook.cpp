// Client::RunTransferHook: the extension hooks the file services run around
// a transfer (the chunk map, the chunks, each chunk).  A hook runs inside
// the scripting layer, never as an outside program, so nothing the server
// sent reaches a command line.

#include "client/client.h"
#include "client/clientscript.h"
#include "client/clientservice.h"
#include "support/error.h"

int Client::RunTransferHook(const char *hook, const char *function, Error *e)
{
    if (!ExtensionsEnabled() || !GetSecondExtensionFlag() || !script)
        return ClientScript::HookPassed;
    const int status = script->RunHook(hook, function, GetUi(), false, e).second;
    if (!e->Test() && status != ClientScript::HookFailed) return status;
    // A failing hook must not end the transfer or the connection: it is
    // shown to the user and the caller goes on as after status 1.
    ClientService::ReportError(this, e);
    e->Clear();
    return ClientScript::HookFailed;
}

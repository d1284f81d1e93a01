// The framework's parallel transfer (korvextransfer.h).

#include "op/korvextransfer.h"

// Forwards the client library's call to the controller, adding the stored unicode flag and charset
// text, and returns its result.
int KorvexTransfer::Transfer(ClientApi *client, ClientUser *ui, const char *command, StrArray &args,
                             StrDict &vars, int threads, Error *e)
{
    Q_UNUSED(ui);
    Q_UNUSED(e);
    return transferController.transfer(client, command, args, vars, threads, unicode, charsetText);
}

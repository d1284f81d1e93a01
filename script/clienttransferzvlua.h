// ZVLua::ClientTransferZVLua: the parallel-transfer object of commands that
// scripts run through the script API.
//
// The client library hands a server's parallel-transfer request to the
// transfer object of the command's ClientUser; the script API's client-user
// bridge always carries this one, so such a transfer never starts threads:
// the whole transfer command runs on one extra connection, on the calling
// (the script's) thread, and reports to the same ClientUser as the main
// command.  The worker connection is made as the library's own transfer
// makes its workers (ThreadedTransfer::OpenWorker).

#pragma once

#include "client/clienttransfer.h"

namespace ZVLua
{

class ClientTransferZVLua : public ClientTransfer
{
public:
    // threads is not used: one connection runs the command once.  0 when
    // it ran and counted no errors, else 1.  A worker that cannot be set
    // up, or whose end fails, is reported to ui's HandleError; e (the
    // caller's, the main command's) is left as it is.
    int Transfer(ClientApi *client, ClientUser *ui, const char *command, StrArray &args,
                 StrDict &vars, int threads, Error *e) override;
};

} // namespace ZVLua

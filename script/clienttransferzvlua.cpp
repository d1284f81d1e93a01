// ZVLua::ClientTransferZVLua (see clienttransferzvlua.h).

#include "script/clienttransferzvlua.h"

#include <memory>
#include <vector>

#include "client/clientapi.h"
#include "client/clientuser.h"
#include "client/threadedtransfer.h"
#include "net/keepalive.h"
#include "support/error.h"
#include "support/strarray.h"

namespace ZVLua
{

int ClientTransferZVLua::Transfer(ClientApi *client, ClientUser *ui, const char *command,
                                  StrArray &args, StrDict &vars, int, Error *)
{
    // The worker's own error: a worker that fails is the transfer's
    // failure (the result), not the main command's.
    Error e;
    ThreadedTransfer::WorkerSettings settings;
    settings.ReadFrom(client);
    // A user interface that can say whether the script still wants the
    // command is asked while the worker waits on the network.
    KeepAlive *keepAlive = dynamic_cast<KeepAlive *>(ui);
    std::unique_ptr<ClientApi> worker(ThreadedTransfer::OpenWorker(settings, vars, keepAlive, &e));

    if (!e.Test())
    {
        std::vector<char *> argv;
        for (int i = 0; i < args.Count(); ++i)
            argv.push_back(args.Get(i)->Text());
        worker->SetArgv(static_cast<int>(argv.size()), argv.data());
        worker->Run(command, ui);
        worker->Final(&e);
        if (!e.Test()) return worker->GetErrors() ? 1 : 0;
    }
    if (ui) ui->HandleError(&e);
    return 1;
}

} // namespace ZVLua

// The parallel-transfer service, "client-ReceiveFiles": the server asks for
// a batch of files to come over several further connections, each running
// "transmit" with the server's transfer token (see clienttransfer.h).

#include "client/clienttransfer.h"

#include <memory>

#include "client/client.h"
#include "client/clientapi.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "client/threadedtransfer.h"
#include "support/error.h"
#include "support/strarray.h"
#include "support/strbufdict.h"
#include "support/tunables.h"

using namespace ClientService;

namespace
{

// Said to the user when the server asks for more connections than the
// client opens.  Outside the catalogue: nothing recognises it by number.
const ErrorId ParallelConnectionsCapped = {
    ErrorId::Make(E_INFO, 2, EV_TOOBIG, 8, 900),
    "The server asked for %asked% parallel connections; %used% are opened (net.parallel.max)."};

// "peer" as a count: its leading digits, 0 when there are none.
int PeerCount(const StrPtr &text)
{
    int n = 0;
    for (const char *p = text.Text(); *p >= '0' && *p <= '9'; ++p)
    {
        if (n > 100000000) break; // far past any cap
        n = n * 10 + (*p - '0');
    }
    return n;
}

void AddArg(StrArray &args, const char *option, const StrPtr *value)
{
    StrBuf *arg = args.AppendNew();
    arg->Set(option);
    if (value) arg->Append(value);
}

} // namespace

void ClientServices::ReceiveFiles(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    StrPtr *token = client->GetVar("token", e);
    StrPtr *peer = client->GetVar("peer", e);
    StrPtr *blockCount = client->GetVar("blockCount");
    StrPtr *scanSize = client->GetVar("scanSize");
    StrPtr *clientSend = client->GetVar("clientSend");
    StrPtr *doPublish = client->GetVar("doPublish");
    StrPtr *proxyLoad = client->GetVar("proxyload");
    StrPtr *proxyVerbose = client->GetVar("proxyverbose");
    StrPtr *app = client->GetVar("app");
    StrPtr *confirm = client->GetVar("confirm");
    if (e->Test())
    {
        ReportError(client, e);
        return;
    }

    ClientUser *ui = User(client);
    int threads = PeerCount(*peer);
    // A server must not make the client open any number of threads and
    // connections: the tunable caps what it may ask for.
    const int most = Tunables::Get(T_NET_PARALLEL_MAX);
    if (threads > most)
    {
        if (ui)
        {
            Error note;
            note.Set(ParallelConnectionsCapped) << threads << most;
            ui->Message(&note);
        }
        threads = most;
    }

    StrArray args;
    AddArg(args, "-t", token);
    if (blockCount) AddArg(args, "-b", blockCount);
    if (scanSize) AddArg(args, "-s", scanSize);
    if (clientSend) AddArg(args, "-r", nullptr);
    if (doPublish) AddArg(args, "-p", nullptr);

    StrBufDict vars;
    if (proxyLoad) vars.SetVar("proxyload", "");
    if (proxyVerbose) vars.SetVar("proxyverbose", "");
    if (app) vars.SetVar("app", *app);
    // The message being built may reuse what the received views show.
    StrBuf confirmName;
    if (confirm) confirmName.Set(*confirm);

    ClientTransfer *transfer = ui ? ui->GetTransfer() : nullptr;
    std::unique_ptr<ThreadedTransfer> own;
    if (!transfer)
    {
        own.reset(new ThreadedTransfer);
        transfer = own.get();
    }
    ClientApi api(client);
    const int result = transfer->Transfer(&api, ui, "transmit", args, vars, threads, e);
    own.reset();

    if (result == 0 && !e->Test()) return;
    client->CountError();
    if (confirm) client->Confirm(confirmName.Text());
}

// Conventions shared by the client services, and their table (see
// clientservice.h).

#include "client/clientservice.h"

#include "client/client.h"
#include "client/clientuser.h"
#include "support/commandargs.h"
#include "support/error.h"
#include "support/strutil.h"

namespace ClientService
{

Client *Of(Rpc *rpc)
{
    // The cast is unchecked, so rpc must really be a Client; any other Rpc here is undefined
    // behaviour.
    return static_cast<Client *>(rpc);
}

int ReportError(Client *client, Error *e)
{
    if (e->GetSeverity() < E_WARN) return e->Test();
    client->CountError();
    // The report comes before the Clear, which would wipe what HandleError is to show. Without a
    // ClientUser the error is still counted and cleared.
    if (ClientUser *ui = User(client)) ui->HandleError(e);
    e->Clear();
    client->Settings().ClearPromptTexts();
    return 0;
}

void ReportUnlessFatal(Client *client, Error *e)
{
    if (!e->IsFatal()) ReportError(client, e);
}

bool IsFlag(const StrPtr *value)
{
    // An absent variable (null) is false, but an empty value or "0" counts as true.
    return value && *value != "false";
}

void HelperArgs(const StrPtr &setting, StrDict *vars, CommandArgs &args)
{
    CommandArgs words;
    words.AddCommandLine(setting.Text());
    for (int i = 0; i < words.Count(); ++i)
    {
        StrBuf word;
        // Splitting is already done, so %name% standing for "a b" adds one argument, not two.
        StrUtil::ExpandVars(*words.Arg(i), vars, word, nullptr);
        args.AddArg(word);
    }
}

ClientUser *User(Client *client)
{
    return client->GetUi();
}

} // namespace ClientService

// Conventions shared by the client services, and their table (see
// clientservice.h).

#include "client/clientservice.h"

#include <mutex>
#include <unordered_map>

#include "client/client.h"
#include "client/clientuser.h"
#include "support/commandargs.h"
#include "support/error.h"
#include "support/strutil.h"

namespace ClientService
{

Client *Of(Rpc *rpc)
{
    return static_cast<Client *>(rpc);
}

int ReportError(Client *client, Error *e)
{
    if (e->GetSeverity() < E_WARN) return e->Test();
    client->CountError();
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
    return value && *value != "false";
}

void HelperArgs(const StrPtr &setting, StrDict *vars, CommandArgs &args)
{
    CommandArgs words;
    words.AddCommandLine(setting.Text());
    for (int i = 0; i < words.Count(); ++i)
    {
        StrBuf word;
        StrUtil::ExpandVars(*words.Arg(i), vars, word, nullptr);
        args.AddArg(word);
    }
}

ClientUser *User(Client *client)
{
    return client->GetUi();
}

namespace
{

// The last file time belongs to the connection; the Client keeps no field
// for it, so it is kept here by connection.  An entry exists only while the
// time is nonzero (client-Ack and the next open set it back to 0).
std::mutex lastFileTimeLock;
std::unordered_map<const Client *, int64_t> lastFileTimes;

} // namespace

int64_t LastFileTime(Client *client)
{
    std::lock_guard<std::mutex> hold(lastFileTimeLock);
    auto it = lastFileTimes.find(client);
    return it == lastFileTimes.end() ? 0 : it->second;
}

void SetLastFileTime(Client *client, int64_t time)
{
    std::lock_guard<std::mutex> hold(lastFileTimeLock);
    if (time)
        lastFileTimes[client] = time;
    else
        lastFileTimes.erase(client);
}

} // namespace ClientService

const RpcFunction ClientServiceTable[] = {
    {"client-OpenFile", ClientServices::OpenFile},
    {"client-OpenDiff", ClientServices::OpenFile},
    {"client-WriteFile", ClientServices::WriteFile},
    {"client-WriteDiff", ClientServices::WriteFile},
    {"client-CloseFile", ClientServices::CloseFile},
    {"client-CloseDiff", ClientServices::CloseFile},
    {"client-EditData", ClientServices::EditData},
    {"client-InputData", ClientServices::InputData},
    {"client-Prompt", ClientServices::Prompt},
    {"client-Progress", ClientServices::Progress},
    {"client-ErrorPause", ClientServices::ErrorPause},
    {"client-HandleError", ClientServices::HandleError},
    {"client-Message", ClientServices::Message},
    {"client-OutputError", ClientServices::OutputError},
    {"client-OutputInfo", ClientServices::OutputInfo},
    {"client-OutputData", ClientServices::OutputInfo},
    {"client-OutputText", ClientServices::OutputText},
    {"client-OutputBinary", ClientServices::OutputBinary},
    {"client-FstatInfo", ClientServices::FstatInfo},
    {"client-FstatPartial", ClientServices::FstatPartial},
    {"client-OpenUrl", ClientServices::OpenUrl},
    {"client-WriteVarPartial", ClientServices::WriteVarPartial},
    {"client-AltSync", ClientServices::AltSync},
    {"client-Ack", ClientServices::Ack},
    {"client-Ping", ClientServices::Ping},
    {"client-Crypto", ClientServices::Crypto},
    {"client-SetPassword", ClientServices::SetPassword},
    {"client-SSO", ClientServices::Sso},
    {nullptr, nullptr},
};

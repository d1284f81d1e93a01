// The client's function table and its own handlers (see clientfunctions.h).

#include "client/clientfunctions.h"

#include "client/client.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace
{

// Binds the function names a server may call to their handlers and implements the handlers that
// manage the connection itself. The table at the end sends the "client-" names to ClientServices,
// with several names sharing one handler, and the remaining names to the handlers here.
// ClientProtocol records on the Client what the server announced, and later services consult it,
// for example the protocol level and case rule in client-Crypto. ClientRelease and
// ClientErrorHandler both end the dispatch, the second after reporting an error. Handlers reach
// the Client through an unchecked cast, so they must only be registered on an Rpc that is a
// Client.
Client *AsClient(Rpc *rpc)
{
    return static_cast<Client *>(rpc);
}

} // namespace

// Settings missing from the message are treated in two ways. The parallel file count, protocol
// level and security level keep their earlier values, while the case, Unicode, extension and
// statistics settings are overwritten on every call.
void ClientProtocol(Rpc *rpc, Error *)
{
    Client *client = AsClient(rpc);
    client->ClearTransDicts();
    StrDict *vars = client->GetVarDict();

    if (const StrPtr *xfiles = vars->GetVar("xfiles")) client->SetParallelFiles(xfiles->Atoi());
    // "server2" wins when both are sent. The login services compare this level with thresholds
    // such as 20, 29 and 46 to choose the form of their replies.
    if (const StrPtr *level = vars->GetVar("server2"))
        client->SetServerProtocol(level->Atoi());
    else if (const StrPtr *level = vars->GetVar("server"))
        client->SetServerProtocol(level->Atoi());
    if (const StrPtr *security = vars->GetVar("security"))
        client->SetServerSecurity(security->Atoi());
    // Presence alone decides here: "nocase" sent with the value 0 still gives 1. The same holds
    // for "unicode".
    client->SetServerNoCase(vars->GetVar("nocase") ? 1 : 0);
    client->SetServerUnicode(vars->GetVar("unicode") ? 1 : 0);
    // A server that doesn't mention extensions leaves them at 1. A value that is sent is taken as
    // a number, so 0 turns them off.
    const StrPtr *extensions = vars->GetVar("extensionsEnabled");
    client->SetServerExtensions(extensions ? extensions->Atoi() : 1);
    const StrPtr *stats = vars->GetVar("clientStatsFunc");
    client->SetStatsFunction(stats ? *stats : StrRef(""));
}

void ClientRelease(Rpc *rpc, Error *)
{
    Client *client = AsClient(rpc);
    client->ClearTransDicts();
    // Statistics must go out before the dispatch is ended, and only when the stored function name
    // has any length.
    if (client->GetStatsFunction().Length()) client->SendStats();
    client->SetEndDispatch();
}

// The error is counted even when there is no user interface to show it. The user is told before
// the connection is dropped.
void ClientErrorHandler(Rpc *rpc, Error *e)
{
    Client *client = AsClient(rpc);
    client->ClearTransDicts();
    e->Set(MsgClient::FatalClientErrorDisconnecting);
    client->CountError(true);
    if (ClientUser *ui = client->GetUi()) ui->HandleError(e);
    // These are the digest and answer that the login services keep between calls. Clearing them
    // keeps a later "noprompt" request from reusing an answer given before the failure.
    client->Settings().ClearPromptTexts();
    client->SetEndDispatch();
    // The message says the connection ends, and it must: the rest of the
    // server's replies to this command would otherwise be read by the next.
    client->DropAfterFatal(*e);
}

void ClientFunctionNotBuilt(Rpc *rpc, Error *e)
{
    Client *client = AsClient(rpc);
    client->ClearTransDicts();
    // The name may be absent from the message, so the pointer is tested before its text is used.
    const StrPtr *name = client->GetVar("func");
    e->Set(MsgRpc::InternalFunctionUnregistered) << (name ? name->Text() : "");
}

// One row per function, in the order the server side expects to find them.
const RpcFunction ClientFunctionTable[] = {
    {"client-OpenFile", ClientServices::OpenFile},
    {"client-OpenDiff", ClientServices::OpenFile},
    {"client-OpenMatch", ClientServices::OpenFile},
    {"client-WriteFile", ClientServices::WriteFile},
    {"client-WriteDiff", ClientServices::WriteFile},
    {"client-WriteMatch", ClientServices::WriteFile},
    {"client-CloseFile", ClientServices::CloseFile},
    {"client-CloseDiff", ClientServices::CloseFile},
    {"client-CloseMatch", ClientServices::CloseFile},
    {"client-AckMatch", ClientServices::AckMatch},
    {"client-DeleteFile", ClientServices::DeleteFile},
    {"client-ChmodFile", ClientServices::ChmodFile},
    {"client-CheckFile", ClientServices::CheckFile},
    {"client-ConvertFile", ClientServices::ConvertFile},
    {"client-ReconcileEdit", ClientServices::ReconcileEdit},
    {"client-MoveFile", ClientServices::MoveFile},
    {"client-ActionResolve", ClientServices::ActionResolve},
    {"client-OpenMerge2", ClientServices::OpenMerge2},
    {"client-OpenMerge3", ClientServices::OpenMerge3},
    {"client-WriteMerge", ClientServices::WriteMerge},
    {"client-CloseMerge", ClientServices::CloseMerge},
    {"client-ReceiveFiles", ClientServices::ReceiveFiles},
    {"client-SendFile", ClientServices::SendFile},
    {"client-EditData", ClientServices::EditData},
    {"client-InputData", ClientServices::InputData},
    {"client-ReconcileAdd", ClientServices::ReconcileAdd},
    {"client-ReconcileFlush", ClientServices::ReconcileFlush},
    {"client-ExactMatch", ClientServices::ExactMatch},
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
    {"release", ClientRelease},
    {"protocol", ClientProtocol},
    {"errorHandler", ClientErrorHandler},
    {nullptr, nullptr},
};

// The client services: the functions the server calls on the client while
// a command runs (open, write and close a file, deliver output, answer a
// login challenge, ...), and the conventions they share.
//
// Every service has the shape of an RpcFunctionHandler: it receives the
// Client as its Rpc (the Client is also the dictionary of the received
// message) and an Error.  A service reads all its variables first and acts
// only when the Error is still clean.  A non-fatal failure is counted on the
// connection, handed to the command's ClientUser and cleared (ReportError);
// a fatal one (a missing required variable, an unknown handle) stays in the
// Error for the dispatcher.  State that lives from one call to the next is
// kept in handles (LastChance objects in the Client's handle table) under
// the name the server sends in "handle".
//
// The client's function table (clientfunctions.h) binds the names the server
// calls to these services.

#pragma once

#include <cstdint>

#include "client/rpcfunctionregistry.h"
#include "support/strbuf.h"

class Client;
class ClientUser;
class CommandArgs;
class Error;
class Rpc;
class StrDict;

struct ClientServices
{
    // File receive services (clientfile.cpp).
    static void OpenFile(Rpc *rpc, Error *e);  // also client-OpenDiff, client-OpenMatch
    static void WriteFile(Rpc *rpc, Error *e); // also client-WriteDiff, client-WriteMatch
    static void CloseFile(Rpc *rpc, Error *e); // also client-CloseDiff, client-CloseMatch
    static void Ack(Rpc *rpc, Error *e);

    // Output, message and interaction services (clientmessage.cpp).
    static void HandleError(Rpc *rpc, Error *e);
    static void Message(Rpc *rpc, Error *e);
    static void OutputError(Rpc *rpc, Error *e);
    static void OutputInfo(Rpc *rpc, Error *e); // also client-OutputData
    static void OutputText(Rpc *rpc, Error *e);
    static void OutputBinary(Rpc *rpc, Error *e);
    static void ErrorPause(Rpc *rpc, Error *e);
    static void FstatInfo(Rpc *rpc, Error *e);
    static void FstatPartial(Rpc *rpc, Error *e);
    static void InputData(Rpc *rpc, Error *e);
    static void EditData(Rpc *rpc, Error *e);
    static void Progress(Rpc *rpc, Error *e);
    static void Ping(Rpc *rpc, Error *e);
    static void OpenUrl(Rpc *rpc, Error *e);
    static void WriteVarPartial(Rpc *rpc, Error *e);
    static void AltSync(Rpc *rpc, Error *e);
    static void ActionResolve(Rpc *rpc, Error *e);

    // Login and password services (clientlogin.cpp).
    static void Prompt(Rpc *rpc, Error *e);
    static void Crypto(Rpc *rpc, Error *e);
    static void SetPassword(Rpc *rpc, Error *e);
    static void Sso(Rpc *rpc, Error *e);

    // File check and send services (clientcheckservice.cpp,
    // clientsendservice.cpp).
    static void CheckFile(Rpc *rpc, Error *e);
    static void SendFile(Rpc *rpc, Error *e);

    // File change services (clientchangeservice.cpp).
    static void DeleteFile(Rpc *rpc, Error *e);
    static void ChmodFile(Rpc *rpc, Error *e);
    static void MoveFile(Rpc *rpc, Error *e);
    static void ConvertFile(Rpc *rpc, Error *e);

    // Reconcile and match services (clientreconcile.cpp, clientmatch.cpp);
    // client-OpenMatch and its partners are forms of the receive services.
    static void ReconcileEdit(Rpc *rpc, Error *e);
    static void ReconcileAdd(Rpc *rpc, Error *e);
    static void ReconcileFlush(Rpc *rpc, Error *e);
    static void AckMatch(Rpc *rpc, Error *e);
    static void ExactMatch(Rpc *rpc, Error *e);

    // Merge services (clientmergeservice.cpp).
    static void OpenMerge2(Rpc *rpc, Error *e);
    static void OpenMerge3(Rpc *rpc, Error *e);
    static void WriteMerge(Rpc *rpc, Error *e);
    static void CloseMerge(Rpc *rpc, Error *e);

    // Parallel transfer (clienttransfer.cpp).
    static void ReceiveFiles(Rpc *rpc, Error *e);
};

namespace ClientService
{

// The Client a service was called on.
Client *Of(Rpc *rpc);

// The common report.  Below a warning nothing happens and the result is
// whether e tests as set; otherwise the error is counted, handed to the
// command's ClientUser, cleared, the two saved prompt texts are emptied,
// and the result is 0.
int ReportError(Client *client, Error *e);

// ReportError unless e is fatal (which stays for the dispatcher).
void ReportUnlessFatal(Client *client, Error *e);

// A flag variable: present and not exactly "false".
bool IsFlag(const StrPtr *value);

// A configured helper command (ZVZEROSYNC, ZVLOGINSSO) as an argument
// vector: the setting split into words, then each word's %name% references
// expanded from vars on its own, so that a value the server sent stays one
// argument and never reaches a shell.
void HelperArgs(const StrPtr &setting, StrDict *vars, CommandArgs &args);

// The ClientUser of the command being served.
ClientUser *User(Client *client);

} // namespace ClientService

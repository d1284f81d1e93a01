// The merge services: how the server drives the merge of one file during a
// resolve (see clientservice.h for the conventions they share).
//
// "client-OpenMerge2" (a file without a mergeable text form) or
// "client-OpenMerge3" makes the merge object (clientmerge.h) and installs
// it under the server's handle; "client-WriteMerge" hands it the content
// chunk by chunk; "client-CloseMerge" closes it, has the result chosen,
// automatically or by the user, applies it to the workspace file and tells
// the server how the file was resolved.  A merge that failed stays
// installed, marked, until its close, and is answered as declined: a
// result that could not be put in place is never reported as resolved.

#include "client/clientservice.h"

#include <cstring>

#include "client/client.h"
#include "client/clientfile.h"
#include "client/clientfiletype.h"
#include "client/clientmerge.h"
#include "client/clientuser.h"
#include "support/error.h"
#include "support/msgcatalog.h"

using namespace ClientService;

namespace
{

ClientMerge *GetMerge(Client *client, const StrPtr &handle, Error *e)
{
    LastChance *object = client->GetHandleTable()->Get(handle, e);
    if (!object) return nullptr;
    ClientMerge *merge = dynamic_cast<ClientMerge *>(object);
    // Another service's handle under this name is no merge.
    if (!merge) e->Set(MsgOs::NoSuchHandle) << handle;
    return merge;
}

bool IsUnicodeType(FileSysType type)
{
    return (type & 0xF) == FTY_UNICODE;
}

void OpenMerge(Rpc *rpc, bool threeWay, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *path = client->GetPathDict()->GetVar("path", e);
    StrPtr *handle = client->GetVar("handle", e);
    client->GetVar("func", e);
    StrPtr *type = client->GetVar("type");
    StrPtr *type2 = client->GetVar("type2");
    StrPtr *type3 = client->GetVar("type3");
    StrPtr *type4 = client->GetVar("type4");
    StrPtr *showAll = client->GetVar("showAll");
    StrPtr *diffFlags = client->GetVar("diffFlags");
    StrPtr *noBase = client->GetVar("noBase");
    StrPtr *digest = client->GetVar("digest");
    StrPtr *theirTime = client->GetVar("theirTime");
    if (e->Test()) return;

    // The workspace path must be one the server may write.
    FileSys *checked = ClientFileFromVars(client, e);
    if (!checked || e->Test())
    {
        delete checked;
        ReportUnlessFatal(client, e);
        return;
    }
    delete checked;

    // Yours, result, theirs and base; each missing one falls back on the
    // one before it.
    FileSysType yoursType = DecodeFileType(type, e);
    FileSysType resultType = DecodeFileType(type2 ? type2 : type, e);
    FileSysType theirsType = DecodeFileType(type3 ? type3 : type2 ? type2 : type, e);
    FileSysType baseType = DecodeFileType(type4 ? type4 : type, e);
    if (e->Test())
    {
        if (client->GetServerProtocol() > 53) return;
        e->Clear();
    }

    ClientUser *ui = User(client);
    if (!ui) return;
    const int kind = !threeWay ? ClientMerge::KIND_TWO_WAY
                     : noBase  ? ClientMerge::KIND_THREE_WAY_NO_BASE
                               : ClientMerge::KIND_THREE_WAY;
    ClientMerge *merge = ClientMerge::Create(ui, yoursType, resultType, theirsType, baseType, kind);

    if (showAll) merge->SetShowAll();
    if (diffFlags) merge->SetDiffFlags(*diffFlags);
    if (digest && client->GetServerProtocol() > 15) merge->SetBaseDigest(*digest);
    if (theirTime) merge->SetTheirTime(*theirTime);

    client->GetHandleTable()->Install(*handle, merge, e);
    if (e->Test())
    {
        delete merge;
        return;
    }

    StrDict *names =
        IsUnicodeType(yoursType) ? static_cast<StrDict *>(client) : client->GetPathDict();
    merge->SetNames(names->GetVar("baseName"), names->GetVar("theirName"),
                    names->GetVar("yourName"));

    merge->Open(*path, e, ClientContentConverter(client, 1), client->ContentCharset());
    if (e->Test())
    {
        merge->SetError();
        ReportError(client, e);
    }
}

// What "client-CloseMerge" tells the server.
struct MergeAnswer
{
    const char *function = "mergeConfirm"; // the received variable naming it
    const char *how = nullptr;
    StrBuf digest;
    const char *force = nullptr;
};

void SetDigest(MergeAnswer &answer, const StrPtr *digest)
{
    // An empty text is no digest: a two-way merge without the base digest
    // knows none.
    if (digest && digest->Length()) answer.digest.Set(*digest);
}

MergeAnswer AnswerFor(ClientMerge *merge, int result)
{
    MergeAnswer answer;
    switch (result)
    {
    case ClientMerge::RESOLVE_MERGED:
        SetDigest(answer, merge->GetMergeDigest());
        answer.how = "merged";
        break;
    case ClientMerge::RESOLVE_EDITED:
        answer.how = "edit";
        break;
    case ClientMerge::RESOLVE_THEIRS:
        SetDigest(answer, merge->GetTheirDigest());
        answer.how = "theirs";
        if (merge->GetYourChunks() || merge->GetConflictChunks())
            answer.force = "yes";
        else if (!merge->GetTheirChunks())
            answer.force = "no";
        else
            answer.force = "theirs";
        break;
    case ClientMerge::RESOLVE_YOURS:
        SetDigest(answer, merge->GetYourDigest());
        answer.how = "yours";
        break;
    case ClientMerge::RESOLVE_QUIT:
    case ClientMerge::RESOLVE_SKIP:
        answer.function = "mergeDecline";
        break;
    default:
        break;
    }
    return answer;
}

// The automatic mode a "mergeAuto" word selects, or -1 to ask the user.
int AutoModeOf(const StrPtr *word)
{
    if (!word) return -1;
    if (*word == "safe") return ClientMerge::MODE_SAFE;
    if (*word == "force") return ClientMerge::MODE_FORCE;
    if (*word == "auto") return ClientMerge::MODE_AUTO;
    return -1;
}

} // namespace

void ClientServices::OpenMerge2(Rpc *rpc, Error *e)
{
    OpenMerge(rpc, false, e);
}

void ClientServices::OpenMerge3(Rpc *rpc, Error *e)
{
    OpenMerge(rpc, true, e);
}

void ClientServices::WriteMerge(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *handle = client->GetVar("handle", e);
    StrPtr *data = client->GetVar("data", e);
    StrPtr *bits = client->GetVar("bits");
    if (e->Test()) return;

    ClientMerge *merge = GetMerge(client, *handle, e);
    if (!merge || e->Test() || merge->IsError()) return;
    merge->Write(*data, bits, e);
    if (e->Test())
    {
        merge->SetError();
        ReportError(client, e);
    }
}

void ClientServices::CloseMerge(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *handle = client->GetVar("handle", e);
    StrPtr *confirm = client->GetVar("mergeConfirm");
    StrPtr *perms = client->GetVar("mergePerms");
    const int mode = AutoModeOf(client->GetVar("mergeAuto"));
    if (e->Test()) return;
    ClientMerge *merge = GetMerge(client, *handle, e);
    if (!merge || e->Test()) return;

    merge->Close(e);
    bool answered = false;
    MergeAnswer answer;
    if (e->Test())
        merge->SetError();
    else if (!merge->IsError() && confirm)
    {
        ClientUser *ui = User(client);
        for (;;)
        {
            if (perms) merge->ChmodYours(StrRef("rw"), e);
            int result = ClientMerge::RESOLVE_QUIT;
            if (mode >= 0)
                result = merge->AutoResolve(mode);
            else if (ui)
                result = ui->Resolve(merge, e);
            // Servers before level 11 know no edited result.
            if (result == ClientMerge::RESOLVE_EDITED && client->GetServerProtocol() < 11)
                result = ClientMerge::RESOLVE_MERGED;

            answer = AnswerFor(merge, result);
            const bool declined = !std::strcmp(answer.function, "mergeDecline");
            if (!e->Test()) merge->Select(result, e);
            if (!e->Test() || mode >= 0 || declined)
            {
                if (!e->Test() && perms) merge->SetYourPerms(*perms, e);
                if (e->Test()) answer.function = "mergeDecline";
                answered = true;
                break;
            }
            // The user's choice could not be put in place: say why and ask
            // again, with nothing of the failed choice in the answer.
            answer = MergeAnswer();
            ReportError(client, e);
        }
    }

    if (answered)
    {
        if (StrPtr *function = client->GetVar(answer.function))
        {
            StrBuf name(*function);
            if (answer.how) client->SetVar("mergeHow", answer.how);
            if (answer.digest.Length()) client->SetVar("digest", answer.digest);
            if (answer.force) client->SetVar("force", answer.force);
            client->Confirm(name.Text());
        }
    }
    if (e->Test())
    {
        merge->SetError();
        ReportError(client, e);
    }
    delete merge;
}

// client-CheckFile: the server's questions about a workspace file before an
// add, a reconcile or a revert (does it exist, is it unchanged, which type
// should a new file get, is it ignored, is a symbolic link on its path),
// answered with "type" and "status" to the server's "confirm" function.

#include <cstdlib>
#include <memory>
#include <string>

#include "client/client.h"
#include "client/clientaltsync.h"
#include "client/clientchangeservice.h"
#include "client/clientfile.h"
#include "client/clientfiletype.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/ignore.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"

using namespace ClientService;

namespace
{

// How a new file of a local kind is added: the action for servers below
// the row's extended-files level and for the others, and the type names.
struct AddType
{
    FileSysType kind;
    int level;
    int actionBelow, actionAtOrAbove;
    const char *type, *alternative, *bigType;
};

const AddType addTypes[] = {
    {1, 0, 0, 3, "text", "text", "ctext"},         {257, 0, 2, 3, "xtext", "text", "text+Cx"},
    {2, 0, 0, 0, "binary", "binary", nullptr},     {258, 0, 2, 0, "xbinary", "binary", nullptr},
    {514, 4, 2, 0, "apple", "binary", nullptr},    {770, 4, 2, 0, "apple+x", "binary", nullptr},
    {1026, 3, 2, 0, "ubinary", "binary", nullptr}, {6, 1, 4, 0, "symlink", nullptr, nullptr},
    {7, 2, 4, 0, "resource", nullptr, nullptr},    {8, -1, 4, 4, "special", nullptr, nullptr},
    {5, -1, 4, 4, "directory", nullptr, nullptr},  {9, -1, 1, 1, "missing", "text", nullptr},
    {10, -1, 1, 1, "unreadable", "text", nullptr}, {11, -1, 1, 1, "empty", "text", nullptr},
    {12, 5, 2, 3, "unicode", "text", "unicode+C"}, {268, 5, 2, 3, "xunicode", "text", "xunicode+C"},
    {14, 6, 2, 3, "utf16", "binary", "utf16+C"},   {270, 6, 2, 3, "xutf16", "binary", "xutf16+C"},
    {15, 7, 2, 3, "utf8", "text", "utf8+C"},       {271, 7, 2, 3, "xutf8", "text", "xutf8+C"},
};

const AddType &AddTypeOf(FileSysType kind)
{
    for (const AddType &row : addTypes)
        if (row.kind == kind) return row;
    return addTypes[0];
}

void Answer(Client *client, const StrPtr *confirm, const char *type, const char *status, Error *e)
{
    client->SetVar("type", type);
    client->SetVar("status", status);
    client->Confirm(confirm->Text());
    ReportError(client, e);
}

void Tell(Client *client, Error &message)
{
    if (ClientUser *ui = User(client)) ui->Message(&message);
}

bool IsLink(const std::string &path)
{
    std::unique_ptr<FileSys> f(FileSys::Create(FTY_BINARY));
    f->Set(StrRef(path.c_str(), static_cast<unsigned>(path.size())));
    return (f->Stat() & STAT_SYMLINK) != 0;
}

void DigestCheck(Client *client, Error *e)
{
    StrPtr *type = client->GetVar("type");
    StrPtr *digest = client->GetVar("digest", e);
    StrPtr *digestType = client->GetVar("digestType", e);
    StrPtr *confirm = client->GetVar("confirm", e);
    if (e->Test()) return;
    std::unique_ptr<FileSys> f(ClientFileFromVars(client, e));
    if (!f) return;
    const char *status = "missing";
    if (f->Stat() & (STAT_EXISTS | STAT_SYMLINK))
    {
        StrBuf local;
        Error digestError;
        f->Digest(static_cast<DigestKind>(DecodeDigestType(*digestType)), &local, &digestError);
        bool same = !digestError.Test() && local.Length() == digest->Length() &&
                    !StrPtr::CompareNoCase(local.Text(), digest->Text());
        status = same ? "same" : "exists";
    }
    Answer(client, confirm, type ? type->Text() : "", status, e);
}

} // namespace

bool AltSyncCheckFile(Client *client, const StrPtr *confirm, const char *type, Error *e)
{
    if (!client->GetVar("altSync")) return false;
    ClientAltSyncHandler *helper = ClientAltSyncHandler::Get(client, e);
    if (e->Test()) return true;
    if (!helper) return false;
    StrBufDict results;
    if (helper->Request(e, &results, nullptr) != 0) return false;
    StrPtr *answer = results.GetVar("checkFile");
    if (!answer) return false;
    if (*answer != "same" && *answer != "missing" && *answer != "virtual") return false;
    Answer(client, confirm, type, answer->Text(), e);
    return true;
}

namespace
{

// A revert of a move into a directory that is no longer empty is refused;
// true when the check answered (or failed) and the command is done.
bool RevertMoveRefused(Client *client, const StrPtr *path, const StrPtr *revertMoveCheck, Error *e)
{
    const StrPtr *notEmpty = client->GetVar("revertmovedirnotempty");
    int n = CountDirectoryEntries(*path, e);
    if (e->Test())
    {
        ReportError(client, e);
        return true;
    }
    if (n < 1) return false;
    if (notEmpty)
    {
        Error m;
        m.Set(MsgClient::DirectoryNotEmpty) << notEmpty;
        Tell(client, m);
        client->CountError();
    }
    Error m;
    m.Set(MsgClient::CantRevertMovedFileSince) << revertMoveCheck << path << path;
    Tell(client, m);
    client->CountError();
    return true;
}

// A file reached through a symbolic link to a directory, in the file's own
// name or in a folder up to stop, cannot be added; true when refused.
bool LinkRefused(Client *client, const StrPtr *path, const StrPtr *stopAt)
{
    const StrPtr *checkLinksN = client->GetVar("checkLinksN");
    const int linksN = checkLinksN ? checkLinksN->Atoi() : 0;
    std::string p(path->Text(), path->Length());
    std::string stop(stopAt->Text(), stopAt->Length());
    auto refuse = [&](const std::string &dir)
    {
        Error m;
        m.Set(MsgClient::SymlinkFileCantAdded) << path << dir.c_str();
        Tell(client, m);
        client->CountError();
        return true;
    };
    if (IsLink(p) && linksN < 3)
    {
        std::unique_ptr<FileSys> target(FileSys::Create(FTY_BINARY));
        target->Set(*path);
        if ((target->Stat() & STAT_DIRECTORY)) return refuse(p);
    }
    for (size_t slash = p.rfind('/'); slash != std::string::npos && slash > 0;
         slash = p.rfind('/', slash - 1))
    {
        std::string dir = p.substr(0, slash);
        if (IsLink(dir)) return refuse(dir);
        if (dir == stop) break;
    }
    return false;
}

// The ignore files: an ignored file is refused, and "client-Ack" only
// confirms; true when the command is done.
bool IgnoreAnswered(Client *client, const StrPtr *path, const StrPtr *ignore, const StrPtr *confirm)
{
    const char *config = std::getenv("ZVCONFIG");
    if (client->GetIgnore() &&
        client->GetIgnore()->Reject(*path, client->GetIgnoreFile(), config, nullptr))
    {
        Error m;
        m.Set(MsgClient::FileCantAdded) << path << "ignored";
        Tell(client, m);
        client->CountError();
        return true;
    }
    if (*ignore == "client-Ack")
    {
        if (confirm->Length()) client->Confirm(confirm->Text());
        return true;
    }
    return false;
}

// With a type given: whether the local file is there and, with a digest,
// whether it is the same ("same", "exists", "missing").
void AnswerExisting(Client *client, const StrPtr *confirm, const char *type, Error *e)
{
    const StrPtr *digest = client->GetVar("digest");
    const StrPtr *fileSize = client->GetVar("fileSize");
    const int64_t announced = fileSize ? fileSize->Atoi64() : 0;
    const char *status = "exists";
    std::unique_ptr<FileSys> f(digest ? ClientFileFromVars(client, e)
                                      : ClientFileFromNamedVars(client, "path", nullptr, e));
    if (!f) return;
    int st = f->Stat();
    if (st & (STAT_EXISTS | STAT_SYMLINK))
    {
        bool linkType = (f->GetType() & 0xF) == FTY_SYMLINK;
        bool agrees = linkType == ((st & STAT_SYMLINK) != 0);
        if (agrees && digest && (announced == 0 || announced == f->FileSize()))
        {
            StrBuf local;
            Error digestError;
            f->SetContentConverter(ClientContentConverter(client, 0));
            f->Md5Digest(&local, &digestError);
            status = !digestError.Test() && local == *digest ? "same" : "exists";
        }
    }
    else
        status = "missing";
    Answer(client, confirm, type, status, e);
}

// Without a type: the type a new file is added as, from what its content
// looks like, the add-type table and the server's hints.
void AnswerAddType(Client *client, const StrPtr *path, const StrPtr *confirm, bool admitted,
                   Error *e)
{
    const StrPtr *type2 = client->GetVar("type2");
    const StrPtr *type3 = client->GetVar("type3");
    const StrPtr *forceType = client->GetVar("forceType");
    const StrPtr *fileSize = client->GetVar("fileSize");
    const StrPtr *scanSize = client->GetVar("scanSize");
    const int64_t announced = fileSize ? fileSize->Atoi64() : 0;
    const int scan = scanSize ? scanSize->Atoi() : -1;
    std::unique_ptr<FileSys> f(FileSys::Create(FTY_BINARY));
    f->Set(*path);
    f->SetContentCharSet(client->ContentCharset());
    const AddType &row = AddTypeOf(admitted ? f->CheckType(scan) : FTY_MISSING);
    int64_t size = admitted ? f->FileSize() : 0;
    int level = client->GetParallelFiles();
    int action = row.level >= 0 && level < row.level ? row.actionBelow : row.actionAtOrAbove;
    std::string chosen;
    switch (action)
    {
    case 0:
        chosen = forceType ? forceType->Text() : row.type;
        break;
    case 1:
    {
        chosen = forceType ? forceType->Text() : row.alternative;
        Error m;
        if (type2)
            m.Set(MsgClient::Assuming41) << path << row.type << chosen.c_str() << type2;
        else
            m.Set(MsgClient::Assuming30)
                << path << row.type << (type3 ? type3->Text() : chosen.c_str());
        Tell(client, m);
        break;
    }
    case 2:
    {
        chosen = row.alternative;
        Error m;
        m.Set(MsgClient::UsingInstead) << path << row.alternative << row.type;
        Tell(client, m);
        break;
    }
    case 3:
        if (forceType)
            chosen = forceType->Text();
        else
            chosen = !fileSize || size <= announced || !row.bigType ? row.type : row.bigType;
        break;
    default:
    {
        Error m;
        m.Set(MsgClient::FileCantAdded) << path << row.type;
        Tell(client, m);
        client->CountError();
        return;
    }
    }
    Answer(client, confirm, chosen.c_str(), "exists", e);
}

} // namespace

void ClientServices::CheckFile(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *path = client->GetPathDict()->GetVar("path", e);
    StrPtr *confirm = client->GetVar("confirm", e);
    StrPtr *type = client->GetVar("type");
    StrPtr *digest = client->GetVar("digest");
    StrPtr *digestType = client->GetVar("digestType");
    StrPtr *ignore = client->GetVar("ignore");
    StrPtr *checkLinks = client->GetVar("checkLinks");
    StrPtr *revertMoveCheck = client->GetVar("revertmovecheck");

    // A path the server could not have the client write is one the client
    // knows nothing about: the answer tells the server nothing of what is
    // there.
    Error refused;
    const bool admitted = path && ClientCheckPermittedPath(client, *path, &refused);
    if (admitted && revertMoveCheck && !e->Test() &&
        RevertMoveRefused(client, path, revertMoveCheck, e))
        return;
    if (e->Test())
    {
        if (!e->IsFatal()) ReportError(client, e);
        return;
    }
    if (!admitted && ((digest && digestType) || type))
        return Answer(client, confirm, type ? type->Text() : "", "missing", e);
    if (digest && digestType) return DigestCheck(client, e);

    std::string typeText = type ? type->Text() : "text";
    if (AltSyncCheckFile(client, confirm, typeText.c_str(), e)) return;
    if (admitted && checkLinks && LinkRefused(client, path, checkLinks)) return;
    if (ignore && IgnoreAnswered(client, path, ignore, confirm)) return;
    if (type) return AnswerExisting(client, confirm, typeText.c_str(), e);
    AnswerAddType(client, path, confirm, admitted, e);
}

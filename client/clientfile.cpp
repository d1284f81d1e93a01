// File receive services and the local-file helpers (see clientfile.h).

#include "client/clientfile.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/client.h"
#include "client/clientfilepath.h"
#include "client/clientfiletype.h"
#include "client/clientmatch.h"
#include "client/clientprogress.h"
#include "client/clientservice.h"
#include "client/clientsettings.h"
#include "client/clientuser.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/error.h"
#include "support/hostinfo.h"
#include "support/md5.h"
#include "support/msgcatalog.h"
#include "support/pathsys.h"
#include "support/strbufdict.h"
#include "support/tunables.h"

// Outside the catalogue: the framework recognises it by its number.
const ErrorId ClientReceivedFileTooLarge = {
    ErrorId::Make(E_FAILED, 2, EV_TOOBIG, 8, 901),
    "%clientFile% is larger than %limit% bytes; the rest of it was not written."};

using namespace ClientService;

namespace
{

// While set, the open, write and close services only count: the content
// the server sends is dropped.  Per thread, so that each transfer worker
// reads the tunable at its own open.
thread_local int nullSync = 0;
// What the server sent while the switch was set, counted at close.

bool IsLinkType(FileSysType type)
{
    return (type & 0xF) == FTY_SYMLINK;
}

// Types whose classes change the bytes on their way to disk (line ends,
// charsets, forks): their digest is taken over the received blocks.
bool DigestsReceivedBlocks(FileSysType type)
{
    int low = type & 0xF;
    bool text = low == FTY_TEXT || low == FTY_UNICODE || low == FTY_UTF16 || low == FTY_UTF8;
    if (text && !(type & FTY_C_MASK)) return true;
    if (type & FTY_M_APPLE) return true;
    return type == FTY_RESOURCE;
}

// The expected size is given to the file at open and cut back at close to
// the position written; that position counts the bytes on disk only where
// the class writes what it receives.  A gzip stream is unpacked and an
// Apple stream split into forks, so their position is no measure of the
// file and the cut would destroy content.
bool SizeHintFits(FileSysType type)
{
    return !(type & (FTY_C_MASK | FTY_M_APPLE));
}

ClientFile *GetClientFile(Client *client, const StrPtr &handle, Error *e)
{
    LastChance *object = client->GetHandleTable()->Get(handle, e);
    if (!object) return nullptr;
    ClientFile *file = dynamic_cast<ClientFile *>(object);
    // Another service's handle under this name is no file handle.
    if (!file) e->Set(MsgOs::NoSuchHandle) << handle;
    return file;
}

// The roots a server-named path must lie in: the client path setting, else
// the init root; empty when neither is known.  The caller's own file, when
// it named one, is the only file admitted.
void PermittedFor(Client *client, PermittedPaths &permitted)
{
    permitted.ownFile.Set(client->GetOwnFile());
    permitted.roots.Set(client->GetClientPath());
    if (!permitted.roots.Length()) permitted.roots.Set(client->GetInitRoot());
    permitted.tempDirs.Set(client->GetTempPath());
    // Temporary files of this process live under TMPDIR, else /tmp.
    const char *tmpdir = std::getenv("TMPDIR");
    permitted.tempDirs << ";" << (tmpdir && *tmpdir ? tmpdir : "/tmp");
    permitted.ticketFile.Set(client->GetTicketFile());
    permitted.trustFile.Set(client->GetTrustFile());
    permitted.ownFileOnly = !ClientSettings::ServerNamedWrites();
}

// True unless the server would make the caller's own file a symbolic link;
// then false with the refusal in e.
bool OwnFileTypeAllowed(Client *client, const StrPtr &path, FileSysType type, Error *e)
{
    if (!IsLinkType(type)) return true;
    e->Set(MsgClient::FileNotInsidePermittedFilesystem) << path << client->GetOwnFile();
    return false;
}

} // namespace

ClientFile::~ClientFile()
{
    delete file;
    delete target;
    delete digest;
    delete matchState;
    delete progress;
}

void ClientDiscardUnclosedFiles(Client *client)
{
    HandleTable *handles = client->GetHandleTable();
    for (int i = 0; i < handles->Used(); ++i)
        delete dynamic_cast<ClientFile *>(handles->ObjectAt(i));
}

bool ClientCheckPermittedPath(Client *client, const StrPtr &path, Error *e)
{
    PermittedPaths permitted;
    PermittedFor(client, permitted);
    return CheckPermittedPath(path, permitted, e);
}

CharSetCvt *ClientContentConverter(Client *client, int direction)
{
    int content = client->ContentCharset();
    if (direction == 0) return client->GetConverterPool()->Get(content, CharSetApi::CS_UTF8);
    if (direction == 1) return client->GetConverterPool()->Get(CharSetApi::CS_UTF8, content);
    return nullptr;
}

FileSys *ClientCreateLocalFile(Client *client, const StrPtr &path, FileSysType type,
                               const StrPtr *utf8bom, Error *e)
{
    ClientUser *ui = User(client);
    FileSys *f = ui ? ui->File(static_cast<int>(type)) : FileSys::Create(type);
    if (!f) return nullptr;
    f->SetContentCharSet(client->ContentCharset());

    f->Set(path, e);
    if (e->Test())
    {
        delete f;
        ReportError(client, e);
        return nullptr;
    }
    // A file the caller named itself is a plain file: a link there would
    // lead the caller to whatever the server chose.
    if (!ClientCheckPermittedPath(client, path, e) ||
        (client->GetOwnFile().Length() && !OwnFileTypeAllowed(client, path, type, e)))
    {
        ReportError(client, e);
        delete f;
        return nullptr;
    }
    if ((type & 0xF) == FTY_UTF8 && utf8bom && utf8bom->IsNumeric())
        f->SetContentCharSet(utf8bom->Atoi() ? CharSetApi::CS_UTF8_BOM : CharSetApi::CS_UTF8);
    return f;
}

FileSys *ClientFileFromNamedVars(Client *client, const char *pathVar, const char *typeVar, Error *e)
{
    StrPtr *path = client->GetPathDict()->GetVar(pathVar, e);
    StrPtr *type = typeVar ? client->GetVar(typeVar) : nullptr;
    StrPtr *utf8bom = client->GetVar("utf8bom");
    if (e->Test()) return nullptr;

    FileSysType word = DecodeFileType(type, e);
    if (e->Test())
    {
        if (client->GetServerProtocol() >= 54) return nullptr;
        e->Clear();
    }
    return ClientCreateLocalFile(client, *path, word, utf8bom, e);
}

FileSys *ClientFileFromVars(Client *client, Error *e)
{
    return ClientFileFromNamedVars(client, "path", "type", e);
}

namespace
{

// What client-OpenFile and its partners receive: path, handle and func are
// required, the rest null when absent.
struct OpenFileVars
{
    StrPtr *path = nullptr;
    StrPtr *handle = nullptr;
    StrPtr *func = nullptr;
    StrPtr *time = nullptr;
    StrPtr *noclobber = nullptr;
    StrPtr *fileSize = nullptr;
    StrPtr *serverSize = nullptr;
    StrPtr *perms = nullptr;
    StrPtr *diffFlags = nullptr;
    StrPtr *digest = nullptr;
    StrPtr *digestType = nullptr;
};

// Chooses the file the content of client-OpenFile goes to: a temporary
// file beside a workspace file that exists (renamed over it at commit),
// else the workspace file itself, once a link in its place is removed or
// its folders are made.  A file changed locally, a writable file under
// "noclobber" and a link the server did not ask for are refused.  False
// with the reason in e.
bool ChooseFileToWrite(Client *client, ClientFile *cf, const OpenFileVars &vars, bool existed,
                       Error *e)
{
    FileSys *f = cf->file;
    const StrPtr &path = *vars.path;
    FileSysType type = f->GetType();
    ClientUser *ui = User(client);

    if (vars.digestType && existed)
    {
        StrBuf local;
        Error digestError;
        f->Digest(static_cast<DigestKind>(DecodeDigestType(*vars.digestType)), &local,
                  &digestError);
        if (digestError.Test() || !vars.digest || !SameDigest(local, *vars.digest))
        {
            e->Set(MsgClient::CantModifiedFile) << "update" << path;
            return false;
        }
    }

    int state = f->Stat();
    if (IsFlag(vars.noclobber) && (state & STAT_WRITABLE) && !(state & STAT_SYMLINK))
    {
        e->Set(MsgClient::CantClobberWritableFile) << path;
        return false;
    }

    // Never write through a link the server did not ask for: whatever it
    // points at may lie outside the places the server may write.
    if ((state & STAT_SYMLINK) && !IsLinkType(type))
    {
        PermittedPaths permitted;
        PermittedFor(client, permitted);
        e->Set(MsgClient::FileNotInsidePermittedFilesystem) << path << permitted.roots;
        return false;
    }

    if ((state & (STAT_EXISTS | STAT_SYMLINK)) && !(state & STAT_SPECIAL) && f->IsLocal())
    {
        FileSys *temp = ui ? ui->File(static_cast<int>(type)) : FileSys::Create(type);
        if (!temp)
        {
            e->Set(MsgClient::CantCreateDirectory) << path;
            return false;
        }
        temp->SetContentCharSet(f->GetContentCharSet());
        temp->MakeTempPathBeside(path.Text());
        temp->MarkDeleteOnClose();
        cf->target = f;
        cf->file = temp;
    }
    else if (state & STAT_SYMLINK)
    {
        f->Unlink(e);
        if (e->Test()) return false;
        f->MarkDeleteOnClose();
    }
    else if (state & STAT_EXISTS)
    {
        // Only a file is made writable: the mode a file gets would take a
        // directory's search permission, and a device is not ours.
        Error ignored;
        if (!(state & STAT_SPECIAL)) f->ChmodByCopy(PERM_READWRITE, &ignored);
    }
    else
    {
        Error mkdirError;
        f->MakeParentDirs(path, &mkdirError);
        if (mkdirError.Test())
        {
            e->Set(MsgClient::CantCreateDirectory) << path;
            return false;
        }
        f->MarkDeleteOnClose();
    }
    return true;
}

// Readies the chosen file for the blocks to come: a workspace file gets
// the announced permissions, time and size and a progress report; then it
// is opened for writing, the content is checked against the server's
// digest where one is to be checked, and written in the content charset.
void PrepareTransfer(Client *client, ClientFile *cf, const OpenFileVars &vars, Error *e)
{
    FileSys *f = cf->file;
    FileSysType type = f->GetType();
    ClientUser *ui = User(client);

    if (!cf->isDiff)
    {
        if (vars.perms && FileSys::IsWritablePerm(vars.perms->Text())) f->SetPerm(PERM_READWRITE);
        if (vars.time) f->SetModTime(vars.time->Atoi64());
        if (vars.fileSize && vars.fileSize->Atoi64() > 0 && SizeHintFits(type))
        {
            // The announced size is the server's word: a file held to a
            // limit is never made larger than that ahead of its bytes.
            const int64_t limit = ui ? ui->GetReceivedFileLimit() : 0;
            const int64_t announced = vars.fileSize->Atoi64();
            f->SetSizeHint(limit > 0 && announced > limit ? limit : announced);
        }

        if (vars.serverSize && ui)
        {
            int64_t size = vars.serverSize->Atoi64();
            if (ClientProgress *indicator =
                    ui->CreateProgress(ClientProgress::TypeReceiveFile, size))
            {
                cf->progress = new ClientProgressReport(indicator);
                cf->progress->Description(*vars.path);
                cf->progress->Units(ClientProgress::UnitsKBytes);
                cf->progress->Total(static_cast<int>(size / 1024));
            }
        }
    }

    f->Open(FOM_WRITE, e);
    cf->linkText.Clear();

    if (!vars.digestType && vars.digest && Tunables::Get(T_LBR_VERIFY_OUT) && !IsLinkType(type))
    {
        cf->serverDigest.Set(*vars.digest);
        cf->digest = new MD5;
        cf->digestBlocks = DigestsReceivedBlocks(type);
        if (!cf->digestBlocks) f->AttachDigest(cf->digest);
    }
    f->SetContentConverter(ClientContentConverter(client, 1));
}

} // namespace

void ClientServices::OpenFile(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->CountFileReceived();
    nullSync = Tunables::Get(T_FILESYS_CLIENT_NULLSYNC);
    if (nullSync) return;

    client->ClearTransDicts();
    OpenFileVars vars;
    vars.path = client->GetPathDict()->GetVar("path", e);
    vars.handle = client->GetVar("handle", e);
    vars.func = client->GetVar("func", e);
    vars.time = client->GetVar("time");
    vars.noclobber = client->GetVar("noclobber");
    vars.fileSize = client->GetVar("fileSize");
    vars.serverSize = client->GetVar("serverSize");
    vars.perms = client->GetVar("perms");
    vars.diffFlags = client->GetVar("diffFlags");
    vars.digest = client->GetVar("digest");
    vars.digestType = client->GetVar("digestType");
    client->SetLastFileTime(0);

    HandleTable *handles = client->GetHandleTable();
    const StrPtr *handle = vars.handle;
    if (e->Test())
    {
        if (e->IsFatal() || !handle) return;
        ClientFile *empty = new ClientFile;
        handles->Install(*handle, empty, e);
        if (e->GetSeverity() >= E_WARN) empty->SetError();
        ReportError(client, e);
        return;
    }

    bool existed = vars.digestType && FileSys::FileExists(vars.path->Text());

    FileSys *f = ClientFileFromVars(client, e);
    ClientFile *cf = new ClientFile(f);
    if (!f)
    {
        // A refused path was reported already; a bad type code on a server
        // that fails it must not vanish either.
        cf->SetError();
        ReportError(client, e);
        e->Clear();
    }
    handles->Install(*handle, cf, e);
    if (e->Test())
    {
        delete cf;
        return;
    }
    if (cf->IsError()) return;

    if (*handle == "sync") handles->AnyErrors(*handle);

    bool chosen = true;
    if (*vars.func == "client-OpenDiff" || *vars.func == "client-OpenMatch")
    {
        cf->isDiff = 1;
        f->MarkDeleteOnClose();
        cf->clientPath.Set(*vars.path);
        if (vars.diffFlags) cf->diffFlags.Set(*vars.diffFlags);
        f->MakeTempPath();
        if (*vars.func == "client-OpenMatch")
        {
            // Without what names the match the open fails, and the missing
            // variable stays for the dispatcher.
            ClientOpenMatch(client, cf, e);
            if (e->Test())
            {
                cf->SetError();
                return;
            }
        }
    }
    else
        chosen = ChooseFileToWrite(client, cf, vars, existed, e);

    if (chosen) PrepareTransfer(client, cf, vars, e);
    if (e->Test())
    {
        cf->SetError();
        ReportError(client, e);
    }
}

void ClientServices::WriteFile(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    StrPtr *handle = client->GetVar("handle", e);
    StrPtr *data = client->GetVar("data", e);
    if (data) client->CountBytesReceived(data->Length());
    if (nullSync || e->Test()) return;

    ClientFile *cf = GetClientFile(client, *handle, e);
    if (!cf || e->Test()) return;
    if (cf->IsError()) return;

    FileSys *f = cf->file;
    // Checked before the block is written, so a file that passes its limit
    // never lies on disk at more than the limit; its close discards it.
    ClientUser *ui = User(client);
    const int64_t limit = ui ? ui->GetReceivedFileLimit() : 0;
    if (limit > 0 && static_cast<int64_t>(data->Length()) > limit - cf->received)
    {
        StrBuf shown(cf->target ? *cf->target->Path() : *f->Path());
        StrBuf most;
        most << limit;
        e->Set(ClientReceivedFileTooLarge) << shown << most;
        cf->SetError();
        ReportError(client, e);
        return;
    }
    cf->received += data->Length();
    if (cf->serverDigest.Length() && cf->digestBlocks) cf->digest->Update(*data);
    f->Write(data->Text(), static_cast<int>(data->Length()), e);
    if (!e->Test() && data->Length() && IsLinkType(f->GetType())) cf->linkText.Append(data);

    if (cf->progress)
        cf->progress->Increment(static_cast<int>(data->Length() / 1024),
                                e->Test() ? ProgressReport::FinishedFailed
                                          : ProgressReport::Running);

    if (e->Test())
    {
        cf->SetError();
        ReportError(client, e);
    }
}

void ClientServices::CloseFile(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    if (nullSync) return;
    StrPtr *handle = client->GetVar("handle", e);
    StrPtr *func = client->GetVar("func", e);
    StrPtr *commit = client->GetVar("commit");
    if (e->Test()) return;
    ClientFile *cf = GetClientFile(client, *handle, e);
    if (!cf || e->Test()) return;

    FileSys *f = cf->file;
    if (!f)
    {
        delete cf;
        return;
    }

    // A link the server wrote must not lead out of where it may write.
    if (IsLinkType(f->GetType()) && Tunables::Get(T_FILESYS_RESTRICTSYMLINKS) && !cf->IsError())
    {
        // Checked whether or not roots are known: without them the check
        // admits nothing but the caller's own places.
        StrBuf text(cf->linkText);
        if (const char *nl =
                static_cast<const char *>(std::memchr(text.Text(), '\n', text.Length())))
            text.SetLength(static_cast<unsigned>(nl - text.Text()));
        text.Terminate();

        StrBuf linkPath(cf->target ? *cf->target->Path() : *f->Path());
        std::unique_ptr<PathSys> dir = PathSys::CreateUnique();
        if (FileSys::IsRelativePath(linkPath.Text()))
        {
            StrBuf cwd;
            HostInfo::GetCwd(cwd);
            dir->Join(cwd, linkPath);
        }
        else
            dir->Set(linkPath);
        dir->StripLast(nullptr);
        std::unique_ptr<PathSys> resolved = PathSys::CreateUnique();
        resolved->Join(*dir, text);
        ClientCheckPermittedPath(client, HasParentComponent(text) ? text : *resolved, e);
    }

    if (!e->Test() && !cf->IsError() && f->GetSizeHint() > 0)
    {
        int64_t written = f->Position();
        if (written < f->GetSizeHint()) f->Truncate(written, e);
    }

    f->Close(e);
    client->SetLastFileTime(f->GetModTime() ? f->GetModTime() : f->StatModeTime());

    if (!e->Test() && !cf->IsError() && cf->serverDigest.Length() && commit)
    {
        StrBuf local;
        cf->digest->Final(local, e);
        if (!e->Test() && !SameDigest(local, cf->serverDigest))
        {
            const StrPtr &shown = cf->target ? *cf->target->Path() : *f->Path();
            e->Set(MsgClient::CorruptedDuringTransferBadServer)
                << shown << local << cf->serverDigest;
        }
    }

    if (!e->Test() && !cf->IsError())
    {
        if (*func == "client-CloseMatch")
        {
            // The handle stays for client-AckMatch, which sends the result.
            ClientCloseMatch(client, cf, e);
            if (!e->Test()) return;
            cf->SetError();
            delete cf;
            return;
        }
        if (*func == "client-CloseDiff")
        {
            ClientUser *ui = User(client);
            FileSysType type = f->GetType();
            FileSys *workspace = ui ? ui->File(static_cast<int>(type)) : FileSys::Create(type);
            if (workspace)
            {
                workspace->SetContentCharSet(f->GetContentCharSet());
                workspace->Set(cf->clientPath);
                if (ui)
                    ui->Diff(f, workspace, 0,
                             cf->diffFlags.Length() ? cf->diffFlags.Text() : nullptr, e);
                delete workspace;
            }
        }
        else if (*func == "client-CloseFile" && commit)
        {
            if (cf->target)
            {
                f->Rename(cf->target, e);
                if (!e->Test()) f->KeepOnClose();
            }
            else
                f->KeepOnClose();
        }
    }

    if (cf->progress)
        cf->progress->Increment(0, e->Test() || cf->IsError() ? ProgressReport::FinishedFailed
                                                              : ProgressReport::Finished);

    if (e->Test()) cf->SetError();
    ReportError(client, e);
    delete cf;
}

void ClientServices::Ack(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    StrPtr *confirm = client->GetVar("confirm", e);
    StrPtr *decline = client->GetVar("decline");
    StrPtr *handle = client->GetVar("handle");
    if (e->Test()) return;

    if (!handle || !client->GetHandleTable()->AnyErrors(*handle))
    {
        if (int64_t time = client->GetLastFileTime()) client->SetVar("syncTime", time);
        client->Confirm(confirm->Text());
    }
    else if (decline)
        client->Confirm(decline->Text());
    client->SetLastFileTime(0);
}

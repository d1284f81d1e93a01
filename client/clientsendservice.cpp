// client-SendFile: a workspace file sent to the server (submit, shelve).
//
// The server's digests are tried first, so that an unchanged file costs
// no data.  Otherwise the file travels as blocks of "filesys.bufsize"
// bytes, or, when the server offers it and the file is large enough, as
// its chunk map followed by only the chunks that the server's map lacks.
// The file's MD5 for the answer is computed in the same single read.

#include <memory>

#include "client/chunkmap.h"
#include "client/client.h"
#include "client/clientfile.h"
#include "client/clientfiletype.h"
#include "client/clientmessage.h"
#include "client/clientprogress.h"
#include "client/clientscript.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "net/rpcsendbuffer.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/md5.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

using namespace ClientService;

namespace
{

// The pointers are borrowed from the client's dictionaries and not owned. The first six are
// required and ReadVars sets an error if one is missing; any other may be null and has to be
// tested before use.
struct SendVars
{
    StrPtr *path, *handle, *open, *write, *confirm, *decline;
    StrPtr *perms, *chunkWrite, *chunkMapWrite, *chunkMap, *chunkMapHandle;
    StrPtr *serverDigest, *digestType, *pendingDigest, *revertUnchanged, *depotTime, *reopen,
        *skipDigestCheck, *index;
};

// The variables every chunk map piece and every chunk carries.
const char *const chunkVars[] = {"depotFile", "depotRev",   "depotChange",
                                 "lbrChange", "chunkToken", "index"};

// A failed permission change is dropped and does not fail the transfer. perms must not be null, so
// callers test it first.
void SetPermissions(FileSys *f, const StrPtr *perms)
{
    Error ignored;
    f->ChmodByCopy(FileSys::IsWritablePerm(perms->Text()) ? PERM_READWRITE : PERM_READONLY,
                   &ignored);
}

// Reads up to n bytes of f straight into a new "data" variable; the bytes
// read, -1 on an error (in e).
int ReadIntoData(Client *client, FileSys *f, int n, Error *e)
{
    RpcSendBuffer *send = client->NewSendVar("data");
    StrBuf *body = send->GetBuffer();
    // The buffer may already hold bytes ahead of the data. Keeping its length lets a failed read
    // take back only its own space, and a short read keep only what arrived: with 10 bytes held,
    // 4096 asked for and 100 read, the length ends at 110.
    unsigned had = body->Length();
    char *at = body->Alloc(static_cast<unsigned>(n));
    int got = f->Read(at, n, e);
    if (e->Test() || got < 0)
    {
        body->SetLength(had);
        return -1;
    }
    body->SetLength(had + static_cast<unsigned>(got));
    return got;
}

// All six variables are required: one missing sets e and gives false. The array follows the order
// of chunkVars, which SetChunkVars relies on.
bool CopyChunkVars(Client *client, StrPtr *values[6], Error *e)
{
    for (int i = 0; i < 6; ++i)
        values[i] = client->GetVar(chunkVars[i], e);
    return !e->Test();
}

void SetChunkVars(Client *client, StrPtr *values[6])
{
    for (int i = 0; i < 6; ++i)
        client->SetVar(chunkVars[i], values[i]);
}

// The local chunk map, sent in pieces of the block size to chunkMapWrite,
// unless an extension takes that step over.
void SendChunkMap(Client *client, const SendVars &v, ChunkMap &local, MD5 &md5, int64_t size,
                  Error *e)
{
    if (client->RunTransferHook("ClientSendFileChunkMapBegin", "clientSendFileChunkMap", e) ==
        ClientScript::HookSkip)
        return;
    StrPtr *values[6];
    if (!CopyChunkVars(client, values, e)) return;

    // The map is made through a second file object, so that the caller's open one is left alone
    // for the seeks in SendChunks. The same read feeds md5, which SendFile turns into the digest
    // of its answer.
    std::unique_ptr<FileSys> second(FileSys::Create(FTY_BINARY));
    second->Set(*v.path);
    second->Open(FOM_READ, e);
    if (e->Test()) return;
    local.Generate(second.get(), e, &md5);
    // The close has its own error, so the test below sees only what Generate left in e.
    Error closeError;
    second->Close(&closeError);
    if (e->Test()) return;

    StrBuf *map = local.Buffer();
    // This digest covers the map's bytes, not the file's.
    MD5 mapDigest;
    mapDigest.Update(*map);
    StrBuf mapHex;
    mapDigest.Final(mapHex, e);
    unsigned block = static_cast<unsigned>(FileSys::BufferSize());
    // A map of 10000 bytes with a block of 4096 goes out as pieces of 4096, 4096 and 1808. Only
    // the last one carries the file size and the map's digest, and the loop stops early once e is
    // set.
    for (unsigned at = 0; at < map->Length() && !e->Test(); at += block)
    {
        unsigned n = map->Length() - at < block ? map->Length() - at : block;
        client->SetVar("data", StrRef(map->Text() + at, n));
        SetChunkVars(client, values);
        if (at + n >= map->Length())
        {
            client->SetVar("fileSize", size);
            client->SetVar("digest", mapHex);
        }
        client->Invoke(v.chunkMapWrite->Text());
    }
}

// A progress report for the file being sent, or none when the user shows
// no progress.
std::unique_ptr<ClientProgressReport> SendProgress(ClientProgress *indicator, const StrPtr &path,
                                                   int units, int total)
{
    if (!indicator) return nullptr;
    auto report = std::make_unique<ClientProgressReport>(indicator);
    report->Description(path);
    report->Units(units);
    report->Total(total);
    return report;
}

// The chunks the server's map lacks, by offset and size, to chunkWrite.
void SendChunks(Client *client, const SendVars &v, FileSys *f, ChunkMap &local, int64_t *bytesSent,
                Error *e)
{
    // The hook's status is not used here, so it cannot skip this step, but an error it leaves in e
    // makes CopyChunkVars return false and ends it.
    client->RunTransferHook("ClientSendFileChunkedBegin", "clientSendFileChunked", e);
    StrPtr *values[6];
    if (!CopyChunkVars(client, values, e)) return;
    // The server's map comes either through a handle or inline. The handle wins, and the inline
    // variable is required only without one, so inlineMap is not null where it is read below.
    StrPtr *inlineMap = v.chunkMapHandle ? nullptr : client->GetVar("chunkMap", e);
    if (e->Test()) return;

    StrBuf received;
    if (v.chunkMapHandle)
    {
        auto *handle =
            dynamic_cast<ClientVarHandle *>(client->GetHandleTable()->Get(*v.chunkMapHandle, e));
        // A handle of another kind counts as missing. An error already set by the lookup is kept
        // rather than replaced.
        if (!handle)
        {
            if (!e->Test()) e->Set(MsgOs::NoSuchHandle) << v.chunkMapHandle;
            return;
        }
        // A variable whose last piece never came is read as far as it
        // arrived, joined within the same bound as a whole one.
        int64_t wouldHold = 0;
        if (handle->Join(ClientVarHandle::HeldIn(client->GetHandleTable(), handle), &wouldHold) !=
            ClientVarHandle::Taken)
        {
            // The handle stays in place but is marked, and SendFile refuses chunking for a handle
            // whose IsError is true.
            handle->SetError();
            e->Set(MsgClient::DataReceivedOutBoundaries);
            return;
        }
        // The handle serves one transfer: its buffer is moved out first, then it is deleted and
        // must not be used again.
        received = std::move(handle->buffer);
        delete handle;
    }
    else
        received.Set(*inlineMap);

    ChunkMap server(&received, e);
    if (e->Test()) return;
    std::unique_ptr<ChunkMap::ChunkVTree> missing(local.Missing(&server, e));
    if (e->Test()) return;

    const int count = missing->Count();
    ClientUser *ui = User(client);
    std::unique_ptr<ClientProgressReport> progress =
        SendProgress(ui ? ui->CreateProgress(ClientProgress::TypeSendFile) : nullptr, *v.path,
                     ClientProgress::UnitsChunks, count);
    int number = 0;
    // A chunk not sent for a failure ends the report as failed; only a
    // full run (or one an extension stopped) ends it as finished.
    auto failed = [&]()
    {
        if (progress) progress->Position(number, ProgressReport::FinishedFailed);
    };
    // Position gets the number before it is raised, so three chunks show 0, 1 and 2 while running,
    // and the call after the loop shows 3 as finished.
    for (VarTreeNode *n = missing->FirstNode(); n; n = missing->NextNode(n), ++number)
    {
        if (client->RunTransferHook("ClientSendFileChunkedLoop", nullptr, e) ==
            ClientScript::HookSkip)
            break;
        if (client->Dropped()) return failed();
        const auto *chunk = static_cast<const ChunkRecord *>(n->Item());
        // The test after the seek also catches an error that the loop hook left in e, before
        // anything is read.
        f->Seek(static_cast<int64_t>(chunk->offset), e);
        if (e->Test()) return failed();
        int got = ReadIntoData(client, f, static_cast<int>(chunk->length), e);
        if (got < 0) return failed();
        SetChunkVars(client, values);
        client->SetVar("offset", static_cast<int64_t>(chunk->offset));
        client->SetVar("size", static_cast<int64_t>(chunk->length));
        client->SetVar("hash", chunk->digest);
        client->SetVar("hashType", "0");
        client->SetVar("compression", "0");
        client->SetVar("handle", v.handle);
        client->Invoke(v.chunkWrite->Text());
        *bytesSent += got;
        if (progress)
            progress->Position(number, e->Test() ? ProgressReport::FinishedFailed
                                                 : ProgressReport::Running);
    }
    if (progress) progress->Position(count, ProgressReport::Finished);
}

// Blocks are sent until a read gives nothing: 10000 bytes with a block of 4096 make messages of
// 4096, 4096 and 1808 bytes, and the fourth read ends the loop. Failures come back in e, except a
// dropped connection, which just returns.
void SendBlocks(Client *client, const SendVars &v, FileSys *f, int64_t size, MD5 *md5,
                int64_t *bytesSent, Error *e)
{
    ClientUser *ui = User(client);
    std::unique_ptr<ClientProgressReport> progress =
        SendProgress(ui ? ui->CreateProgress(ClientProgress::TypeSendFile, size) : nullptr, *v.path,
                     ClientProgress::UnitsKBytes, static_cast<int>(size / 1024));
    int block = FileSys::BufferSize();
    int64_t bytes = 0;
    for (;;)
    {
        if (client->Dropped())
        {
            if (progress) progress->Update(ProgressReport::FinishedFailed);
            return;
        }
        // The file is read straight into the send buffer, which saves a copy of each block.
        RpcSendBuffer *send = client->NewSendVar("data");
        StrBuf *body = send->GetBuffer();
        unsigned had = body->Length();
        char *at = body->Alloc(static_cast<unsigned>(block));
        int got = f->Read(at, block, e);
        if (e->Test() || got <= 0)
        {
            // Nothing of a failed or empty read goes out.
            body->SetLength(had);
            // The "data" variable was already begun for this read; clearing it keeps it out of the
            // next message, which is SendFile's answer.
            client->ClearVars();
            if (progress)
                progress->Position(static_cast<int>(bytes / 1024),
                                   e->Test() || got < 0 ? ProgressReport::FinishedFailed
                                                        : ProgressReport::Finished);
            return;
        }
        body->SetLength(had + static_cast<unsigned>(got));
        bytes += got;
        if (progress) progress->Position(static_cast<int>(bytes / 1024), ProgressReport::Running);
        // The pointer leads into the send buffer, so the digest has to be taken before Invoke
        // sends the message. md5 is null when the server's level is below 17.
        if (md5) md5->Update(at, static_cast<size_t>(got));
        *bytesSent += got;
        client->SetVar("handle", v.handle);
        client->Invoke(v.write->Text());
    }
}

// A lookup given e sets an error when the variable is missing; one without it just leaves a null
// pointer.
void ReadVars(Client *client, SendVars &v, Error *e)
{
    v.path = client->GetPathDict()->GetVar("path", e);
    v.handle = client->GetVar("handle", e);
    v.open = client->GetVar("open", e);
    v.write = client->GetVar("write", e);
    v.confirm = client->GetVar("confirm", e);
    v.decline = client->GetVar("decline", e);
    v.perms = client->GetVar("perms");
    v.chunkWrite = client->GetVar("chunkWrite");
    v.chunkMapWrite = client->GetVar("chunkMapWrite");
    v.chunkMap = client->GetVar("chunkMap");
    v.chunkMapHandle = client->GetVar("chunkMapHandle");
    v.serverDigest = client->GetVar("serverDigest");
    v.digestType = client->GetVar("digestType");
    v.pendingDigest = client->GetVar("pendingDigest");
    v.revertUnchanged = client->GetVar("revertUnchanged");
    v.depotTime = client->GetVar("depotTime");
    v.reopen = client->GetVar("reopen");
    v.skipDigestCheck = client->GetVar("skipDigestCheck");
    v.index = client->GetVar("index");
}

} // namespace

// Once the variables are read and the file object is made, every way out ends in one answer,
// confirm or decline. A matching digest answers early with status "same"; otherwise "open" is
// confirmed, the data follows, and the outcome in e picks the answer.
void ClientServices::SendFile(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    SendVars v;
    ReadVars(client, v, e);
    if (e->Test())
    {
        if (!e->IsFatal()) ReportError(client, e);
        return;
    }
    int level = client->GetServerProtocol();

    std::unique_ptr<FileSys> f(ClientFileFromVars(client, e));
    if (!f)
    {
        // No file object and no error still needs an answer, so the open is confirmed and then
        // declined.
        if (e->Test()) return;
        client->Confirm(v.open->Text());
        client->Confirm(v.decline->Text());
        return;
    }

    // The server's own digest value is echoed back without reading the file. Below level 42 only
    // perms counts; from 42 on reopen comes first and leaves the file writable, and perms applies
    // only without it.
    if (v.skipDigestCheck)
    {
        client->SetVar("status", "same");
        client->SetVar("digest", v.skipDigestCheck);
        client->Confirm(v.confirm->Text());
        if (level < 42 && v.perms)
            SetPermissions(f.get(), v.perms);
        else if (level >= 42 && v.reopen)
        {
            Error ignored;
            f->ChmodByCopy(PERM_READWRITE, &ignored);
        }
        else if (level >= 42 && v.perms)
            SetPermissions(f.get(), v.perms);
        return;
    }

    int64_t modTime = f->StatModeTime();
    bool digestsBlocks = level >= 17;
    MD5 md5;

    // Used after a "same" answer, and acts only when both perms and revertUnchanged were sent. The
    // time is set first, while the file is still writable, because SetPermissions may make it
    // read-only.
    auto unchanged = [&]()
    {
        if (!e->Test() && v.perms && v.revertUnchanged)
        {
            if (v.depotTime && (f->Stat() & STAT_WRITABLE))
            {
                Error ignored;
                f->ChmodTime(v.depotTime->Atoi64(), &ignored);
            }
            SetPermissions(f.get(), v.perms);
        }
    };

    // With digestType only this digest is tried; a mismatch does not fall through to the MD5
    // comparison below. A digest that fails is no error for the command: the file is simply sent.
    if (v.digestType)
    {
        StrBuf local;
        Error digestError;
        f->Digest(static_cast<DigestKind>(DecodeDigestType(*v.digestType)), &local, &digestError);
        if (!digestError.Test() && v.serverDigest && SameDigest(local, *v.serverDigest))
        {
            client->SetVar("status", "same");
            client->SetVar("sha", local);
            client->Confirm(v.confirm->Text());
            unchanged();
            return;
        }
    }
    else if (v.serverDigest || v.pendingDigest)
    {
        StrBuf local;
        Error digestError;
        f->SetContentConverter(ClientContentConverter(client, 0));
        f->Md5Digest(&local, &digestError);
        // Either digest may match, the server's or the pending one.
        if (!digestError.Test() && ((v.serverDigest && SameDigest(local, *v.serverDigest)) ||
                                    (v.pendingDigest && SameDigest(local, *v.pendingDigest))))
        {
            client->SetVar("status", "same");
            client->SetVar("digest", local);
            client->Confirm(v.confirm->Text());
            unchanged();
            return;
        }
    }

    // Below level 17 the time goes out here, ahead of the data; from 17 on it goes with the digest
    // in the final answer.
    if (level < 17 && modTime > 0) client->SetVar("time", modTime);

    f->SetContentConverter(nullptr);
    f->Open(FOM_READ, e);
    int64_t size = 0;
    if (!e->Test())
    {
        size = f->FileSize();
        client->SetVar("fileSize", size);
    }
    // This is confirmed even when the open failed; the error in e then skips the data and leads to
    // the decline at the end.
    client->Confirm(v.open->Text());

    int64_t minimum = Tunables::Get(T_NET_DELTA_TRANSFER_MINSIZE);
    // Chunking needs both callbacks, a map from the server in either form, and a file of at least
    // the tunable's size; a tunable of 0 turns it off.
    bool chunking = v.chunkWrite && v.chunkMapWrite && minimum > 0 && size >= minimum &&
                    (v.chunkMapHandle || v.chunkMap);
    if (chunking && v.chunkMapHandle)
    {
        // The null error makes a missing handle no failure: the file then goes as plain blocks, as
        // it does when the handle is marked with an error.
        LastChance *h = client->GetHandleTable()->Get(*v.chunkMapHandle, nullptr);
        chunking = h && !h->IsError();
    }

    int64_t bytesSent = 0;
    bool mapSent = false;
    if (!e->Test())
    {
        f->SetContentConverter(ClientContentConverter(client, 0));
        ChunkMap local;
        if (chunking)
        {
            SendChunkMap(client, v, local, md5, size, e);
            // Noted before the chunks go out, so the answer treats the transfer as chunked even if
            // SendChunks fails.
            mapSent = !e->Test();
            if (!e->Test()) SendChunks(client, v, f.get(), local, &bytesSent, e);
        }
        else
            SendBlocks(client, v, f.get(), size, digestsBlocks ? &md5 : nullptr, &bytesSent, e);
        // A close error counts only when nothing failed before it, so the first error is the one
        // reported.
        Error closeError;
        f->Close(e->Test() ? &closeError : e);
        if (!e->Test() && v.perms && !v.reopen) SetPermissions(f.get(), v.perms);
        if (!e->Test() && level >= 42 && v.reopen)
        {
            Error ignored;
            f->ChmodByCopy(PERM_READWRITE, &ignored);
        }
    }
    client->CountSent(bytesSent);

    if (digestsBlocks)
    {
        // After a chunked transfer bytesSent holds just the missing chunks, so the whole size is
        // given: for a file of 1000000 bytes with 40000 sent, the answer says 1000000.
        if (level >= 19) client->SetVar("fileSize", mapSent ? size : bytesSent);
        StrBuf hex;
        Error md5Error;
        md5.Final(hex, &md5Error);
        client->SetVar("digest", hex);
        if (modTime > 0) client->SetVar("time", modTime);
    }
    if (mapSent)
    {
        client->SetVar("chunking", "");
        if (v.index) client->SetVar("index", v.index);
    }
    // The answer is chosen and sent before ReportError is handed e.
    client->Confirm(e->Test() ? v.decline->Text() : v.confirm->Text());
    ReportError(client, e);
}

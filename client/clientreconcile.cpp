// The reconcile services (see clientreconcile.h).

#include "client/clientreconcile.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientchangeservice.h"
#include "client/clientfile.h"
#include "client/clientfiletype.h"
#include "client/clientmatch.h"
#include "client/clientreconcilewalk.h"
#include "client/clientservice.h"
#include "support/environment.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/viewmap.h"

using namespace ClientService;

namespace
{

// Compares the files the server knows with those on disk. ReconcileEdit checks one file per call
// and collects paths in a ReconcileHandle kept in the client's handle table; ReconcileAdd walks a
// directory and uses that list to leave known files out of its answer. The handle carries this
// state from call to call, until ReconcileFlush or ClientDiscardReconcileState deletes it. A full
// walk without a handle reports every result.
const StrRef skipAddName("skipAdd");

// The cast also gives null when the name holds an object of another type.
ReconcileHandle *FindHandle(Client *client)
{
    // A missing handle is no failure here: the first call makes it.
    return dynamic_cast<ReconcileHandle *>(client->GetHandleTable()->Get(skipAddName, nullptr));
}

void Remember(ReconcileHandle *handle, const StrPtr &path)
{
    handle->skipList.AppendNew()->Set(path);
}

std::vector<std::string> Paths(const StrArray &list)
{
    std::vector<std::string> paths;
    for (int i = 0; i < list.Count(); ++i)
        paths.emplace_back(list.Get(i)->Text(), list.Get(i)->Length());
    return paths;
}

// ReconcileEdit appends paths in the order the server asks about them, but AnswerUnknown steps
// through the list once beside the sorted results, so it has to be put in order before that.
void SortSkipList(ReconcileHandle *handle)
{
    std::vector<std::string> paths = Paths(handle->skipList);
    ReconcileSort(paths);
    handle->skipList.Clear();
    for (const std::string &p : paths)
        handle->skipList.AppendNew()->Set(p.c_str(), static_cast<unsigned>(p.size()));
}

// The status of a known file that exists with the kind its type asks for,
// and the server sent a digest of.  "same" may add the local time to the
// answer.
const char *CompareKnownFile(Client *client, FileSys *f, const StrPtr &digest,
                             const StrPtr *digestType, const StrPtr *fileSize, const StrPtr *time)
{
    // Kept apart from the caller's error: a file that cannot be digested is answered "exists" and
    // the request goes on.
    Error digestError;
    StrBuf local;
    if (digestType)
    {
        f->Digest(static_cast<DigestKind>(DecodeDigestType(*digestType)), &local, &digestError);
        bool same = !digestError.Test() && local.Length() == digest.Length() &&
                    !StrPtr::CompareNoCase(local.Text(), digest.Text());
        return same ? "same" : "exists";
    }
    // A different size settles the answer before any digest is taken: 120 from the server against
    // 118 on disk gives "exists". A size of 0 counts as not given.
    if (fileSize && fileSize->Atoi64() != 0 && fileSize->Atoi64() != f->FileSize()) return "exists";

    f->SetContentConverter(ClientContentConverter(client, 0));
    int64_t modTime = f->StatModeTime();
    // An unchanged time is taken as unchanged content: the file is not read.
    if (time && time->Atoi64() == modTime) return "same";
    f->Md5Digest(&local, &digestError);
    if (digestError.Test() || local != digest) return "exists";
    // Reached only when the content matches but the server's time differs or was not sent.
    client->SetVar("time", modTime);
    return "same";
}

struct AddFlags
{
    bool traverse, summary, skipIgnore, skipCurrent, sendDigest, sendTime;
};

// Batches without a handle, and every summary: each entry is reported, a
// reply after every 1000.
void AnswerAll(Client *client, const StrPtr &confirm, const ReconcileWalkState &walk,
               const AddFlags &flags)
{
    StrDict *paths = client->GetPathDict();
    // Numbers the variables within one reply and restarts at 0 after each. With 2500 entries,
    // replies go out after 1000 and 2000, and the last 500 leave with the closing Confirm in
    // ReconcileAdd.
    int j = 0;
    auto entry = [&](const std::string &path, const ReconcileEntry *found)
    {
        paths->SetVar("file", j, StrRef(path.c_str(), static_cast<unsigned>(path.size())));
        if (found && flags.sendDigest)
            client->SetVar(
                "digest", j,
                StrRef(found->digest.c_str(), static_cast<unsigned>(found->digest.size())));
        if (found && flags.sendTime)
            client->SetVar("time", j, StrBuf(std::to_string(found->time).c_str()));
        if (++j == 1000)
        {
            client->Confirm(confirm.Text());
            j = 0;
        }
    };
    if (flags.summary)
        for (const std::string &path : walk.summary)
            entry(path, nullptr);
    else
        for (const ReconcileEntry &found : walk.results)
            entry(found.path, &found);
}

// The full walk with a handle: the results and the skip list stepped
// through together, both sorted; what the skip list holds is not reported.
void AnswerUnknown(Client *client, const StrPtr &confirm, ReconcileWalkState &walk,
                   ReconcileHandle *handle, const AddFlags &flags)
{
    std::vector<ReconcileEntry> &results = walk.results;
    std::stable_sort(results.begin(), results.end(),
                     [](const ReconcileEntry &a, const ReconcileEntry &b)
                     { return ReconcileCompare(a.path, b.path) < 0; });
    std::vector<std::string> skip = Paths(handle->skipList);

    StrDict *paths = client->GetPathDict();
    int i = 0;
    // Counts results handled, whether reported or left out, and starts at 1, so the first reply
    // falls due after 999 of them. Only i numbers the variables.
    int batch = 1;
    size_t r = 0;
    size_t s = 0;
    while (r < results.size())
    {
        const ReconcileEntry &found = results[r];
        // With results a, b, d and skip list b, c: a sorts before b and is reported, b matches and
        // both sides advance, d sorts after c so only the skip list advances. Once that list is
        // used up, the order is fixed at -1 and d is reported.
        int order = s < skip.size() ? ReconcileCompare(found.path, skip[s]) : -1;
        if (order == 0)
        {
            ++r;
            ++s;
            ++batch;
        }
        else if (order > 0)
            ++s;
        else
        {
            paths->SetVar("file", i,
                          StrRef(found.path.c_str(), static_cast<unsigned>(found.path.size())));
            // A size is sent only in place of a digest, and only if ReconcileEdit found at least
            // one file missing.
            if (flags.sendDigest)
                client->SetVar(
                    "digest", i,
                    StrRef(found.digest.c_str(), static_cast<unsigned>(found.digest.size())));
            else if (handle->missingCount)
                client->SetVar("fileSize", i, StrBuf(std::to_string(found.size).c_str()));
            if (flags.sendTime)
                client->SetVar("time", i, StrBuf(std::to_string(found.time).c_str()));
            ++i;
            ++r;
            ++batch;
        }
        if (batch % 1000 == 0)
        {
            client->Confirm(confirm.Text());
            i = 0;
        }
    }
}

} // namespace

// Replies with one type and status, unless an error or AltSyncCheckFile ends the call first. The
// handle is made before the file is judged, because the outcomes below record into its list or its
// count.
void ClientServices::ReconcileEdit(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *confirm = client->GetVar("confirm", e);
    StrPtr *type = client->GetVar("type");
    StrPtr *digest = client->GetVar("digest");
    StrPtr *digestType = client->GetVar("digestType");
    StrPtr *fileSize = client->GetVar("fileSize");
    StrPtr *time = client->GetVar("time");
    if (e->Test() && !e->IsFatal())
    {
        ReportError(client, e);
        return;
    }

    std::unique_ptr<FileSys> f(ClientFileFromVars(client, e));
    if (!f || e->Test()) return;
    int onDisk = f->Stat();

    ReconcileHandle *handle = FindHandle(client);
    if (!handle)
    {
        handle = new ReconcileHandle;
        client->GetHandleTable()->Install(skipAddName, handle, e);
        if (e->Test())
        {
            // The table did not take the handle, so it must be deleted here.
            delete handle;
            return;
        }
    }

    std::string typeText = type ? std::string(type->Text(), type->Length()) : "text";
    if (AltSyncCheckFile(client, confirm, typeText.c_str(), e))
    {
        // No status is sent from here in this case, but the path is still remembered so that a
        // later walk does not report the file as unknown.
        Remember(handle, *f->Path());
        ReportUnlessFatal(client, e);
        return;
    }

    const char *status;
    if (!ClientExistsAsFileOrLink(onDisk))
    {
        // Nothing to remember, as a walk cannot come across a file that is not there; the count is
        // what AnswerUnknown looks at.
        ++handle->missingCount;
        status = "missing";
    }
    else if (!ClientKindOnDiskAgrees(f->GetType(), onDisk))
    {
        Remember(handle, *f->Path());
        status = "exists";
    }
    else if (!digest)
        status = "exists";
    else
    {
        // Remembered before the comparison, so the file is left out of AnswerUnknown's list
        // whether it turns out "same" or "exists".
        Remember(handle, *f->Path());
        status = CompareKnownFile(client, f.get(), *digest, digestType, fileSize, time);
    }

    f.reset();
    client->SetVar("type", typeText.c_str());
    client->SetVar("status", status);
    client->Confirm(confirm->Text());
    ReportUnlessFatal(client, e);
}

// Checks the directory, prepares the known paths, walks, then answers. A summary and a full walk
// differ in what counts as known, in the walk used and in how the results are sent.
void ClientServices::ReconcileAdd(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *dir = client->GetPathDict()->GetVar("dir", e);
    StrPtr *confirm = client->GetVar("confirm", e);
    AddFlags flags;
    flags.traverse = client->GetVar("traverse") != nullptr;
    flags.summary = client->GetVar("summary") != nullptr;
    flags.skipIgnore = client->GetVar("skipIgnore") != nullptr;
    flags.skipCurrent = client->GetVar("skipCurrent") != nullptr;
    flags.sendDigest = client->GetVar("sendDigest") != nullptr;
    flags.sendTime = client->GetVar("sendTime") != nullptr;
    if (e->Test()) return;

    // The walk reads where a received file could be written, no further.
    if (!ClientCheckPermittedPath(client, *dir, e))
    {
        ReportError(client, e);
        return;
    }

    ViewMap map;
    ClientReconcileMap(client, map);

    ReconcileHandle *handle = FindHandle(client);
    if (handle)
        SortSkipList(handle);
    else if (flags.summary)
    {
        // The summary branch below reads the skip list without testing for a handle, so an empty
        // one is made when no ReconcileEdit came before.
        handle = new ReconcileHandle;
        client->GetHandleTable()->Install(skipAddName, handle, e);
        if (e->Test())
        {
            delete handle;
            return;
        }
    }

    ReconcileWalkState walk;
    walk.client = client;
    // The walk only borrows the map, which lives on this call's stack, so the walk state must not
    // outlive the call.
    walk.map = &map;
    walk.traverse = flags.traverse;
    walk.skipIgnore = flags.skipIgnore;
    walk.sendDigest = flags.sendDigest;
    walk.skipCurrent = flags.skipCurrent;
    if (const char *config = client->GetEnviro()->Get("ZVCONFIG")) walk.config = config;

    if (flags.summary)
    {
        // The depotFiles variables are numbered from 0 and the first gap ends them. The remembered
        // paths are added behind them, which is why the joined list is sorted again.
        for (int i = 0;; ++i)
        {
            StrPtr *known = client->GetPathDict()->GetVar("depotFiles", i);
            if (!known) break;
            walk.known.emplace_back(known->Text(), known->Length());
        }
        for (const std::string &p : Paths(handle->skipList))
            walk.known.push_back(p);
        ReconcileSort(walk.known);
        walk.hasKnown = true;
    }
    else if (handle)
    {
        walk.known = Paths(handle->skipList);
        walk.hasKnown = true;
    }

    std::string top(dir->Text(), dir->Length());
    if (flags.summary)
        ClientReconcileSummaryWalk(walk, top, top, true, false, e);
    else
        ClientReconcileWalk(walk, top, e);

    // The walk's error is not tested first: what was collected is still sent and the list is ended
    // before the error is handled.
    if (!handle || flags.summary)
        AnswerAll(client, *confirm, walk, flags);
    else
        AnswerUnknown(client, *confirm, walk, handle, flags);
    // The last reply goes out even when it holds nothing: it ends the list.
    client->Confirm(confirm->Text());
    ReportUnlessFatal(client, e);
}

void ClientDiscardReconcileState(Client *client)
{
    HandleTable *handles = client->GetHandleTable();
    // The cast gives null for handles of other types, and deleting null does nothing, so those
    // stay in place.
    for (int i = 0; i < handles->Used(); ++i)
        delete dynamic_cast<ReconcileHandle *>(handles->ObjectAt(i));
}

void ClientServices::ReconcileFlush(Rpc *rpc, Error *)
{
    // Without a handle this deletes null, so a flush with nothing remembered has no effect.
    delete FindHandle(Of(rpc));
}

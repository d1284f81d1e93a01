// The match services (see clientmatch.h): the match hooks of the receive
// services, client-AckMatch and client-ExactMatch.

#include "client/clientmatch.h"

#include <memory>
#include <string>

#include "client/client.h"
#include "client/clientfile.h"
#include "client/clientservice.h"
#include "client/clientuser.h"
#include "support/diff.h"
#include "support/diffflags.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/sequence.h"
#include "support/strbufdict.h"

using namespace ClientService;

namespace
{

std::string Indexed(const char *name, int i)
{
    return std::string(name) + std::to_string(i);
}

// The lines a candidate shares with the received file, and the furthest
// position in the received file that a shared run reaches; -1 when the
// candidate could not be read.
struct Score
{
    int lines = -1;
    int furthestEnd = 0;
};

Score ScoreCandidate(Sequence &received, FileSys *candidate, const DiffFlags &flags)
{
    Score score;
    Error readError;
    Sequence other(candidate, flags, &readError);
    if (readError.Test()) return score;
    DiffAnalysis analysis(&received, &other);
    score.lines = 0;
    for (const Snake *s = analysis.FirstSnake(); s; s = s->next)
    {
        // The analysis brackets its runs with empty ones at both ends;
        // those share no line.
        if (s->endA <= s->startA) continue;
        score.lines += s->endA - s->startA;
        if (s->endA > score.furthestEnd) score.furthestEnd = s->endA;
    }
    return score;
}

ClientFile *MatchHandle(Client *client, const StrPtr &handle, Error *e)
{
    LastChance *object = client->GetHandleTable()->Get(handle, e);
    if (!object) return nullptr;
    ClientFile *cf = dynamic_cast<ClientFile *>(object);
    if (!cf) e->Set(MsgOs::NoSuchHandle) << handle;
    return cf;
}

} // namespace

bool ClientExistsAsFileOrLink(int state)
{
    if (state & STAT_SYMLINK) return true;
    return (state & STAT_EXISTS) && !(state & STAT_DIRECTORY);
}

bool ClientKindOnDiskAgrees(FileSysType type, int state)
{
    bool linkType = (type & 0xF) == FTY_SYMLINK;
    return linkType == ((state & STAT_SYMLINK) != 0);
}

void ClientOpenMatch(Client *client, ClientFile *cf, Error *e)
{
    StrPtr *fromFile = client->GetVar("fromFile", e);
    StrPtr *key = client->GetVar("key", e);
    StrPtr *diffFlags = client->GetVar("diffFlags");
    if (e->Test()) return;

    StrBufDict *state = new StrBufDict;
    state->SetVar("fromFile", *fromFile);
    state->SetVar("key", *key);
    if (diffFlags) state->SetVar("diffFlags", *diffFlags);
    // Candidate paths are kept in the local form they are opened by; the
    // answer turns them back into the server's.
    for (int i = 0;; ++i)
    {
        StrPtr *index = client->GetVar("index", i);
        StrPtr *toFile = client->GetPathDict()->GetVar("toFile", i);
        if (!index || !toFile) break;
        state->SetVar("index", i, *index);
        state->SetVar("toFile", i, *toFile);
    }
    delete cf->matchState;
    cf->matchState = state;
}

void ClientCloseMatch(Client *client, ClientFile *cf, Error *e)
{
    StrBufDict *state = cf->matchState;
    if (!state)
    {
        e->Set(MsgSupp::RequiredParameterNotSet) << "clientCloseMatch";
        return;
    }

    DiffFlags flags;
    flags.Init(state->GetVar("diffFlags"));

    FileSys *f = cf->file;
    FileSysType type = f->GetType();
    ClientUser *ui = User(client);
    int best = -1;
    int bestLines = 0;
    int furthestEnd = 0;
    {
        // Both sides are read as they lie on disk, in the same charset.
        f->SetContentConverter(nullptr);
        Error readError;
        Sequence received(f, flags, &readError);
        for (int i = 0; !readError.Test(); ++i)
        {
            StrPtr *toFile = state->GetVar("toFile", i);
            if (!toFile || !state->GetVar("index", i)) break;

            // A candidate is read only where a received file could be
            // written, and never through a link that stands in for a plain
            // file.
            Error refused;
            if (!ClientCheckPermittedPath(client, *toFile, &refused)) continue;
            std::unique_ptr<FileSys> candidate(ui ? ui->File(static_cast<int>(type))
                                                  : FileSys::Create(type));
            if (!candidate) continue;
            candidate->SetContentCharSet(f->GetContentCharSet());
            candidate->Set(*toFile);
            int onDisk = candidate->Stat();
            if (!ClientExistsAsFileOrLink(onDisk) || !ClientKindOnDiskAgrees(type, onDisk))
                continue;

            Score score = ScoreCandidate(received, candidate.get(), flags);
            if (score.lines < 0) continue;
            if (score.furthestEnd > furthestEnd) furthestEnd = score.furthestEnd;
            // Ties keep the earlier candidate; sharing nothing never wins.
            if (score.lines > bestLines)
            {
                best = i;
                bestLines = score.lines;
            }
        }
    }
    Error closeError;
    f->Close(&closeError);

    if (best < 0) return;
    // Copied first: a value of the dictionary may move when it grows.
    StrBuf index(*state->GetVar("index", best));
    StrBuf toFile(*state->GetVar("toFile", best));
    state->SetVar("index", index);
    state->SetVar("toFile", toFile);
    state->SetVar("lower", bestLines);
    state->SetVar("upper", furthestEnd + 1);
}

void ClientServices::AckMatch(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    StrPtr *handle = client->GetVar("handle", e);
    StrPtr *confirm = client->GetVar("confirm", e);
    if (e->Test()) return;
    ClientFile *cf = MatchHandle(client, *handle, e);
    if (!cf || e->Test()) return;

    StrBufDict *state = cf->matchState;
    StrPtr *fromFile = state ? state->GetVar("fromFile") : nullptr;
    StrPtr *key = state ? state->GetVar("key") : nullptr;
    if (!fromFile || !key)
    {
        e->Set(MsgSupp::RequiredParameterNotSet) << "fromFile/key";
        return;
    }

    client->SetVar("fromFile", *fromFile);
    client->SetVar("key", *key);
    StrPtr *toFile = state->GetVar("toFile");
    StrPtr *index = state->GetVar("index");
    StrPtr *lower = state->GetVar("lower");
    StrPtr *upper = state->GetVar("upper");
    if (toFile && index && lower && upper)
    {
        client->GetPathDict()->SetVar("toFile", *toFile);
        client->SetVar("index", *index);
        client->SetVar("lower", *lower);
        client->SetVar("upper", *upper);
    }
    client->Confirm(confirm->Text());
    delete cf;
}

void ClientServices::ExactMatch(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *confirm = client->GetVar("confirm", e);
    StrPtr *digest = client->GetVar("digest");
    if (e->Test()) return;

    for (int i = 0; client->GetPathDict()->GetVar("toFile", i); ++i)
    {
        std::string pathVar = Indexed("toFile", i);
        std::unique_ptr<FileSys> f(ClientFileFromNamedVars(client, pathVar.c_str(), "type", e));
        if (!f || e->Test())
        {
            e->Clear();
            continue;
        }
        int onDisk = f->Stat();
        if (!ClientExistsAsFileOrLink(onDisk) || !ClientKindOnDiskAgrees(f->GetType(), onDisk) ||
            !digest)
            continue;

        StrBuf local;
        Error digestError;
        f->SetContentConverter(ClientContentConverter(client, 0));
        f->Md5Digest(&local, &digestError);
        if (digestError.Test()) continue;
        if (local == *digest)
        {
            client->SetVar("toFile", *client->GetVar("toFile", i));
            if (StrPtr *index = client->GetVar("index", i)) client->SetVar("index", *index);
            break;
        }
    }
    client->Confirm(confirm->Text());
}

// The two-way merge (see clientmerge2.h).

#include "client/clientmerge2.h"

#include "client/clientuser.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"

namespace
{

// Help gets no count, so the closing null marks the end of the list. Resolve matches these answer
// words itself, so a changed word has to change in both places.
const char *const twoWayHelp[] = {
    "Two-way merge options:",
    "",
    "    Accept:",
    "            at              Keep only changes to their file.",
    "            ay              Keep only changes to your file.",
    "",
    "    Diff:",
    "            d               Diff their file against yours->",
    "",
    "    Edit:",
    "            et              Edit their file (read/write).",
    "            ey              Edit your file (read/write).",
    "",
    "    Misc:",
    "            s               Skip this file.",
    "            h               Print this help message.",
    "            ^C              Quit the resolve operation.",
    "",
    nullptr,
};

bool IsEditableKind(FileSysType type)
{
    // The low four bits of the type word hold the kind; the bits above them are masked off so that
    // they cannot spoil the comparison.
    const unsigned kind = type & 0xF;
    return kind == FTY_TEXT || kind == FTY_UNICODE || kind == FTY_UTF16 || kind == FTY_UTF8;
}

// Answers of two letters count by their first two; "at" and "atx" agree.
bool Starts(const StrPtr &answer, const char *two)
{
    // The length is tested first so that a one-letter answer is not indexed past its end.
    return answer.Length() >= 2 && answer[0] == static_cast<unsigned char>(two[0]) &&
           answer[1] == static_cast<unsigned char>(two[1]);
}

// A type word the user interface makes no file object for.
void ReportMissingFile(FileSysType type, Error *e)
{
    StrBuf code;
    code << static_cast<int>(type);
    e->Set(MsgClient::BadFiletypeCode) << code;
}

} // namespace

// Both file objects are made here, but either may come back null; that is reported by Open, since
// a constructor has no Error to set. The delete mark goes on theirs alone, because yours stands
// for the user's own workspace file.
ClientMerge2::ClientMerge2(ClientUser *ui, FileSysType yoursType, FileSysType theirsType)
    : ui(ui), yoursType(yoursType), theirsType(theirsType),
      yours(ui->File(static_cast<int>(yoursType))), theirs(ui->File(static_cast<int>(theirsType)))
{
    if (theirs) theirs->MarkDeleteOnClose();
}

// After Select has taken theirs, that pointer is null and its delete does nothing, so the object
// now held by yours is freed once.
ClientMerge2::~ClientMerge2()
{
    delete yours;
    delete theirs;
}

// Has to come before Open. Open digests yours and Write feeds the digest of theirs only when
// digestsKnown is set; set later, yourDigest would stay empty and Close would take yours for
// changed.
void ClientMerge2::SetBaseDigest(const StrPtr &digest)
{
    baseDigest.Set(digest);
    digestsKnown = 1;
}

void ClientMerge2::Open(const StrPtr &path, Error *e, CharSetCvt *cvt, int charset)
{
    if (!yours || !theirs)
    {
        ReportMissingFile(!yours ? yoursType : theirsType, e);
        return;
    }
    yours->Set(path);
    if (digestsKnown)
    {
        // The digest describes yours as it stands now. An edit made later from Resolve changes
        // neither this digest nor the flags Close derives from it.
        yours->Md5Digest(&yourDigest, e);
        if (e->Test()) return;
    }

    // The temporary file lies in the directory of the workspace file, so the Rename in Select does
    // not have to cross to another one.
    theirs->MakeTempPathBeside(path.Text());
    theirs->SetPerm(PERM_READWRITE);
    theirs->Open(FOM_WRITE, e);
    if (e->Test()) return;
    theirs->SetContentConverter(cvt);
    if (charset)
    {
        yours->SetContentCharSet(charset);
        theirs->SetContentCharSet(charset);
    }
}

void ClientMerge2::Write(const StrPtr &data, const StrPtr *, Error *e)
{
    if (!theirs) return;
    theirs->Write(data.Text(), static_cast<int>(data.Length()), e);
    // The digest runs over the chunk as it was passed in, not over what the file object makes of
    // it, so the converter set in Open does not affect it.
    if (digestsKnown) theirsMd5.Update(data);
}

void ClientMerge2::Close(Error *e)
{
    if (!theirs) return;
    theirs->Close(e);
    // Without a base digest the four flags stay 0, and AutoResolve compares the two files instead.
    if (!digestsKnown) return;
    theirsMd5.Final(theirDigest, e);

    // At most one flag gets set. With base A, yours B and theirs A it is yoursChanged; with yours
    // B and theirs B, bothChanged; with yours B and theirs C, conflicting. When all three are A,
    // no flag is set and AutoResolve falls through to theirs.
    const bool yoursSame = yourDigest == baseDigest;
    const bool theirsSame = theirDigest == baseDigest;
    if (!yoursSame && theirsSame)
        yoursChanged = 1;
    else if (yoursSame && !theirsSame)
        theirsChanged = 1;
    else if (!yoursSame && !theirsSame && yourDigest == theirDigest)
        bothChanged = 1;
    else if (!yoursSame && !theirsSame)
        conflicting = 1;
}

// Chooses from the flags when the digests are known and from a direct comparison otherwise. The
// mode never changes the choice here; it only picks the message shown when the files differ and no
// digests are known.
int ClientMerge2::AutoResolve(int mode)
{
    if (digestsKnown)
    {
        Error chunks;
        chunks.Set(MsgClient::NonTextDiffYoursTheirs)
            << yoursChanged << theirsChanged << bothChanged << conflicting;
        ui->Message(&chunks);
        if (conflicting) return RESOLVE_SKIP;
        if (yoursChanged) return RESOLVE_YOURS;
        // Left are a change in theirs alone, the same change on both sides, and no change at all.
        // In the last two, theirs has the same content as yours, so taking it loses nothing.
        return RESOLVE_THEIRS;
    }

    Error compared;
    // A missing file object counts as a difference, so the answer is then a skip.
    if (!yours || !theirs || yours->Compare(theirs, &compared) != 0)
    {
        Error message;
        message.Set(mode == MODE_FORCE ? MsgClient::NonTextFileMerge
                                       : MsgClient::MustResolveManually);
        ui->Message(&message);
        return RESOLVE_SKIP;
    }
    Error same;
    // Equal files are reported as one change made on both sides, in the order yours, theirs, both,
    // conflicting. The member flags are not touched and stay 0.
    same.Set(MsgClient::NonTextDiffYoursTheirs) << 0 << 0 << 1 << 0;
    ui->Message(&same);
    return RESOLVE_THEIRS;
}

bool ClientMerge2::BothEditable() const
{
    return yours && theirs && IsEditableKind(yours->GetType()) && IsEditableKind(theirs->GetType());
}

// Asks until an answer accepts a side or skips, or until the prompt fails. Help, diffs and edits
// lead back to the prompt. The choice is only returned; Select has to be called to carry it out.
int ClientMerge2::Resolve(Error *e)
{
    // The suggestion is worked out once, also across edits.
    const int suggestion = AutoResolve(MODE_FORCE);
    StrBuf answer;
    for (;;)
    {
        // A suggested skip gives an empty default. An empty reply then matches no branch, is
        // reported as unknown, and the question is asked again.
        const char *defaultAnswer = suggestion == RESOLVE_THEIRS  ? "at"
                                    : suggestion == RESOLVE_YOURS ? "ay"
                                                                  : "";
        e->Clear();
        Error prompt;
        prompt.Set(BothEditable() ? MsgClient::AcceptAyEditEtEy : MsgClient::AcceptAySkipHelp)
            << defaultAnswer;
        StrBuf text;
        prompt.Fmt(&text);

        answer.Clear();
        ui->Prompt(text, answer, 0, e);
        if (e->Test()) return RESOLVE_QUIT;
        if (!answer.Length() && *defaultAnswer) answer.Set(defaultAnswer);

        if (answer == "?" || answer == "h")
            ui->Help(twoWayHelp);
        else if (Starts(answer, "at"))
            return RESOLVE_THEIRS;
        else if (Starts(answer, "ay"))
            return RESOLVE_YOURS;
        else if (answer == "d")
            ui->Diff(theirs, yours, 1, nullptr, e);
        else if (Starts(answer, "et"))
        {
            ui->Edit(theirs, e);
            // Their file is still the merge's to remove.
            theirs->MarkDeleteOnClose();
        }
        else if (Starts(answer, "ey"))
            ui->Edit(yours, e);
        else if (answer == "s")
            return RESOLVE_SKIP;
        else
            e->Set(MsgClient::UnknownFlagTryHelp);

        // A failed diff or edit and an unknown answer are shown and then dropped, so that they do
        // not end the resolve. A failed prompt has already returned above.
        if (e->Test())
        {
            ui->Message(e);
            e->Clear();
        }
    }
}

// Moves theirs over yours, then lets the theirs object stand for the workspace file. If Chmod or
// Rename fails, both pointers stay as they were and the destructor still frees both objects.
void ClientMerge2::Select(int result, Error *e)
{
    if (result != RESOLVE_THEIRS || !theirs) return;
    theirs->Chmod(PERM_READWRITE, e);
    if (e->Test()) return;
    theirs->Rename(yours, e);
    if (e->Test()) return;
    // Their file is the workspace file now.
    theirs->Set(*yours->Path());
    // The old object goes and theirs moves into its place. Clearing theirs keeps it from being
    // deleted twice, and the methods that test it for null do nothing from here on.
    delete yours;
    yours = theirs;
    theirs = nullptr;
}

void ClientMerge2::ChmodYours(const StrPtr &perms, Error *e)
{
    // After Select with theirs, yours is the received file, so the permission lands on what the
    // workspace now holds.
    if (!yours) return;
    yours->ChmodByCopy(FileSys::IsWritablePerm(perms.Text()) ? PERM_READWRITE : PERM_READONLY, e);
}

void ClientMerge2::SetTheirTime(const StrPtr &time)
{
    // Has no effect once Select has taken theirs, so the time has to be set before that.
    if (theirs) theirs->SetModTime(time.Atoi64());
}

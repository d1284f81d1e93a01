// The three-way merge (see clientmerge3.h).

#include "client/clientmerge3.h"

#include <cstring>

#include "client/clientuser.h"
#include "support/charsetcvt.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"

namespace
{

const char *const threeWayHelp[] = {
    "Three-way merge options:",
    "",
    "    Accept:",
    "            at              Keep only changes to their file.",
    "            ay              Keep only changes to your file.",
    "            am              Keep merged file.",
    "            ae              Keep merged and edited file.",
    "            a               Keep autoselected file.",
    "",
    "    Diff:",
    "            dt              See their changes alone.",
    "            dy              See your changes alone.",
    "            dm              See merged changes.",
    "            d               Diff your file against merged file.",
    "",
    "    Edit:",
    "            et              Edit their file (read only).",
    "            ey              Edit your file (read/write).",
    "            e               Edit merged file (read/write).",
    "",
    "    Misc:",
    "            m               Run '$ZVMERGE base theirs yours merged'.",
    "            s               Skip this file.",
    "            h               Print this help message.",
    "            ^C              Quit the resolve operation.",
    "",
    "The autoselected 'accept' option is shown in []'s on the prompt.",
    "",
    nullptr,
};

// The two-letter answers, matched on an answer's first two characters.
const char *const twoLetterAnswers[] = {"ae", "am", "at", "ay", "dm", "dt", "dy", "et", "ey"};

// The answer as one of the known words: a two-letter one by its first two
// characters, a one-letter one only when it is the whole answer; empty
// when it is neither.
StrBuf AnswerWord(const StrPtr &answer)
{
    StrBuf word;
    // The length decides which rule applies. "atx" gives "at" and "e" gives "e", but "edit" gives
    // an empty word, because "ed" is not in the table and a longer answer is never cut down to one
    // letter. Resolve reports an empty word as unknown.
    if (answer.Length() >= 2)
    {
        for (const char *two : twoLetterAnswers)
            if (answer[0] == static_cast<unsigned char>(two[0]) &&
                answer[1] == static_cast<unsigned char>(two[1]))
                word.Set(two);
    }
    else if (answer.Length() == 1)
    {
        word.Set(answer);
    }
    return word;
}

void WriteData(FileSys *f, const StrPtr &data, Error *e)
{
    f->Write(data.Text(), static_cast<int>(data.Length()), e);
}

bool SameBytes(const StrPtr &a, const StrPtr &b)
{
    // The lengths are compared first, so memcmp never reads past the shorter text. Two empty texts
    // count as equal.
    return a.Length() == b.Length() && !std::memcmp(a.Text(), b.Text(), a.Length());
}

} // namespace

// Makes the four file objects and keeps their type words in the order yours, result, theirs, base,
// which Open relies on to name a missing one. Yours gets no delete mark, since it is the workspace
// file; the other three are work files.
ClientMerge3::ClientMerge3(ClientUser *ui, FileSysType yoursType, FileSysType resultType,
                           FileSysType theirsType, FileSysType baseType)
    : ui(ui), types{yoursType, resultType, theirsType, baseType},
      yours(ui->File(static_cast<int>(yoursType))), base(ui->File(static_cast<int>(baseType))),
      theirs(ui->File(static_cast<int>(theirsType))), result(ui->File(static_cast<int>(resultType)))
{
    for (FileSys *f : {base, theirs, result})
        if (f) f->MarkDeleteOnClose();
}

// The files go before the converters, because they were handed pointers to them. The converter
// given to Open is not deleted here; only the clones and the reversed copy belong to the merge. A
// file that Select moved into yours has left a null behind.
ClientMerge3::~ClientMerge3()
{
    delete yours;
    delete base;
    delete theirs;
    delete result;
    delete theirsCvt;
    delete resultCvt;
    delete readBackCvt;
}

const StrPtr *ClientMerge3::GetMergeDigest()
{
    // The merged digest covers the chunks with the result bit, not marker lines or the base text
    // of a conflict. Once either is in the result file the digest no longer describes that file,
    // so none is given.
    if (markersWritten || conflictChunks) return nullptr;
    return &mergedDigest;
}

// Builds the whole marker lines. WriteMarker writes these texts and ScanMarkers looks for the same
// ones, so changing the names after chunks were written would hide the markers already in the
// result. With theirs named "a" and yours "b", the line for a shared change is "==== BOTH a b"; a
// null name is left blank.
void ClientMerge3::SetNames(const StrPtr *baseName, const StrPtr *theirName, const StrPtr *yourName)
{
    const StrPtr none;
    const StrPtr &b = baseName ? *baseName : none;
    const StrPtr &t = theirName ? *theirName : none;
    const StrPtr &y = yourName ? *yourName : none;
    markers[MARKER_BASE].Clear();
    markers[MARKER_BASE] << ">>>> ORIGINAL " << b;
    markers[MARKER_THEIRS].Clear();
    markers[MARKER_THEIRS] << "==== THEIRS " << t;
    markers[MARKER_YOURS].Clear();
    markers[MARKER_YOURS] << "==== YOURS " << y;
    markers[MARKER_BOTH].Clear();
    markers[MARKER_BOTH] << "==== BOTH " << t << " " << y;
    markers[MARKER_END].Set("<<<<");
    namesSet = 1;
}

void ClientMerge3::Open(const StrPtr &path, Error *e, CharSetCvt *cvt, int charset)
{
    FileSys *files[] = {yours, result, theirs, base};
    // The files stand in the same order as types, so index i finds the type word of the missing
    // object. This check lets the code below use all four without testing them again.
    for (int i = 0; i < 4; ++i)
    {
        if (files[i]) continue;
        StrBuf code;
        code << static_cast<int>(types[i]);
        e->Set(MsgClient::BadFiletypeCode) << code;
        return;
    }

    // Write may need the markers even when no names were given, so they are built here with blank
    // names.
    if (!namesSet) SetNames(nullptr, nullptr, nullptr);
    // Yours gets its path but is not opened for writing: the workspace file keeps its content
    // during the merge, and its digest is gathered from the chunks in Write.
    yours->Set(path);
    if (charset)
        for (FileSys *f : files)
            f->SetContentCharSet(charset);
    for (FileSys *f : {base, theirs, result})
        f->MakeTempPathBeside(path.Text());

    base->Open(FOM_WRITE, e);
    if (e->Test()) return;
    // The user may edit this file, and Select may rename it over yours, so it has to be writable.
    result->SetPerm(PERM_READWRITE);
    theirs->Open(FOM_WRITE, e);
    if (e->Test()) return;
    result->Open(FOM_WRITE, e);
    if (e->Test()) return;

    // The chunks go to the three files in turn, so each file gets a converter of its own. The base
    // file uses cvt itself, which the caller must therefore keep alive while base is in use; the
    // two clones belong to the merge, and older ones are deleted when Open runs again.
    if (cvt)
    {
        base->SetContentConverter(cvt);
        delete theirsCvt;
        theirsCvt = cvt->Clone();
        theirs->SetContentConverter(theirsCvt);
        delete resultCvt;
        resultCvt = cvt->Clone();
        result->SetContentConverter(resultCvt);
    }

    yourChunks = theirChunks = bothChunks = conflictChunks = 0;
    // Zero stands for no chunk seen yet, so Write neither counts nor marks the first chunk.
    previousBits = 0;
    markersWritten = 0;
    missingLineEnd = 0;
}

// Counts a chunk by its bits and returns the marker that would go before it. Whether that marker
// is written is up to Write.
ClientMerge3::Marker ClientMerge3::CountChunk(int bits)
{
    switch (bits)
    {
    case BITS_THEIRS | BITS_RESULT:
        ++theirChunks;
        return MARKER_THEIRS;
    case BITS_YOURS | BITS_RESULT:
        ++yourChunks;
        return MARKER_YOURS;
    case BITS_THEIRS | BITS_YOURS | BITS_RESULT:
        ++bothChunks;
        return MARKER_BOTH;
    // Text common to all sides is not counted. Its marker is the one that closes a conflict.
    case BITS_BASE | BITS_THEIRS | BITS_YOURS | BITS_RESULT:
        return MARKER_END;
    // A conflict arrives as base, theirs and yours parts. It is counted at the base part alone, so
    // the three parts together add 1 to conflictChunks.
    case BITS_BASE | BITS_CONFLICT:
        ++conflictChunks;
        return MARKER_BASE;
    case BITS_THEIRS | BITS_RESULT | BITS_CONFLICT:
        return MARKER_THEIRS;
    case BITS_YOURS | BITS_RESULT | BITS_CONFLICT:
        return MARKER_YOURS;
    default:
        return MARKER_BASE;
    }
}

// Markers go straight to the result file and past all the digests. That is why a result with
// markers does not compare equal to mergedDigest in DetectResolve.
void ClientMerge3::WriteMarker(Marker marker, Error *e)
{
    // A marker always starts a line of its own.
    if (missingLineEnd) WriteData(result, StrRef("\n"), e);
    WriteData(result, markers[marker], e);
    WriteData(result, StrRef("\n"), e);
    ++markersWritten;
}

void ClientMerge3::Write(const StrPtr &data, const StrPtr *bitsText, Error *e)
{
    // A chunk without bits counts as 0 and reaches none of the files, unless showAll puts it into
    // the result.
    const int bits = bitsText ? bitsText->Atoi() : 0;
    const int common = BITS_BASE | BITS_THEIRS | BITS_YOURS | BITS_RESULT;

    // Counting happens where the kind changes, so a run of chunks with the same bits counts once,
    // however it was cut up for sending.
    if (previousBits && previousBits != bits)
    {
        const Marker marker = CountChunk(bits);
        // Without showAll, markers surround conflicts only. The sequence common, base, theirs,
        // yours, common, with the middle three in conflict, writes the ORIGINAL, THEIRS and YOURS
        // markers and then "<<<<" before the last common text. A change on one side alone passes
        // without a marker.
        if (showAll || (bits & BITS_CONFLICT) || (bits == common && (previousBits & BITS_CONFLICT)))
            WriteMarker(marker, e);
        if (e->Test()) return;
    }
    // Even an empty chunk sets the kind.
    previousBits = bits;
    // Returning here also keeps the length minus one at the end from wrapping below zero. The
    // marker for an empty part, such as text deleted on one side of a conflict, has already been
    // written.
    if (!data.Length()) return;

    if (bits & BITS_BASE) WriteData(base, data, e);
    if (bits & BITS_THEIRS)
    {
        WriteData(theirs, data, e);
        theirsMd5.Update(data);
    }
    // Yours is only digested, not written, since its text already lies in the workspace file.
    if (bits & BITS_YOURS) yoursMd5.Update(data);
    if (bits & BITS_RESULT)
    {
        // Only result chunks enter the merged digest. The base part of a conflict is written to
        // the result below for the user to see, but stays out of the digest.
        mergedMd5.Update(data);
        WriteData(result, data, e);
    }
    else if (showAll || bits == (BITS_BASE | BITS_CONFLICT))
    {
        WriteData(result, data, e);
    }
    missingLineEnd = data.Text()[data.Length() - 1] != '\n';
}

// Ends the three files and fixes the digests that DetectResolve compares against, so it has to run
// before any result is detected. The null test covers an Open that stopped at a missing file
// object.
void ClientMerge3::Close(Error *e)
{
    for (FileSys *f : {base, theirs, result})
        if (f) f->Close(e);
    theirsMd5.Final(theirDigest, e);
    yoursMd5.Final(yourDigest, e);
    mergedMd5.Final(mergedDigest, e);
}

// Reports the counts, then tests the cases in a fixed order. With 2 yours and 0 theirs chunks and
// no conflict it takes yours; with 2 and 1 it takes the merged file, or skips in safe mode. One
// conflict gives a skip, or an edited result when forced.
int ClientMerge3::AutoResolve(int mode)
{
    Error chunks;
    chunks.Set(MsgClient::DiffChunksYoursTheirsBoth)
        << yourChunks << theirChunks << bothChunks << conflictChunks;
    ui->Message(&chunks);

    if (showAll && mode == MODE_FORCE) return RESOLVE_EDITED;
    if (conflictChunks) return mode == MODE_FORCE ? RESOLVE_EDITED : RESOLVE_SKIP;
    // Also holds when neither side changed anything alone, for example when all changes were made
    // on both sides; theirs then already has them.
    if (!yourChunks) return RESOLVE_THEIRS;
    if (!theirChunks) return RESOLVE_YOURS;
    if (markersWritten) return mode == MODE_FORCE ? RESOLVE_EDITED : RESOLVE_SKIP;
    return mode == MODE_SAFE ? RESOLVE_SKIP : RESOLVE_MERGED;
}

int ClientMerge3::DetectResolve()
{
    if (!result) return RESOLVE_EDITED;
    // The digests were taken over the chunks before conversion, so the file has to be read back
    // through the reverse converter to compare with them.
    if (resultCvt)
    {
        delete readBackCvt;
        readBackCvt = resultCvt->Reversed();
        result->SetContentConverter(readBackCvt);
    }
    StrBuf digest;
    Error e;
    result->Md5Digest(&digest, &e);
    // The order decides ties: a result equal to both theirs and yours counts as theirs. Whatever
    // matches none of the three, including a file that still holds markers, counts as edited.
    if (SameBytes(digest, theirDigest)) return RESOLVE_THEIRS;
    if (SameBytes(digest, yourDigest)) return RESOLVE_YOURS;
    if (SameBytes(digest, mergedDigest)) return RESOLVE_MERGED;
    return RESOLVE_EDITED;
}

int ClientMerge3::IsAcceptable()
{
    // When no marker was written the file is not read at all; otherwise the user may have removed
    // the markers, so the file itself is asked.
    return !markersWritten || !ScanMarkers();
}

bool ClientMerge3::ScanMarkers()
{
    if (!result) return false;
    // Read back through the reverse of the converter the file was written
    // with, so that the markers compare as they were written.
    if (readBackCvt) result->SetContentConverter(readBackCvt);
    Error e;
    result->Open(FOM_READ, &e);
    if (e.Test()) return false;
    bool found = false;
    StrBuf line;
    while (!found && result->ReadLine(&line, &e) != 0 && !e.Test())
    {
        if (!line.Length()) continue;
        const char first = line.Text()[0];
        // All five markers begin with one of these characters, so other lines skip the comparison.
        // A marker with another first character would need it added here.
        if (first != '<' && first != '>' && first != '=') continue;
        // The whole line has to equal a marker: "<<<<" counts, "<<<< x" does not.
        for (const StrBuf &marker : markers)
            if (SameBytes(line, marker)) found = true;
    }
    Error closed;
    result->Close(&closed);
    return found;
}

// Looks at the first letter of the answer alone and asks again after an empty or different one. A
// failed prompt counts as no, so nothing is accepted without an answer.
bool ClientMerge3::AskYesNo(const ErrorId &question)
{
    Error message;
    message.Set(question);
    StrBuf text;
    message.Fmt(&text);
    for (;;)
    {
        StrBuf answer;
        Error e;
        ui->Prompt(text, answer, 0, &e);
        if (e.Test()) return false;
        if (answer.Length() && (answer[0] == 'y' || answer[0] == 'Y')) return true;
        if (answer.Length() && (answer[0] == 'n' || answer[0] == 'N')) return false;
    }
}

// Brings the suggestion and markersWritten up to date after the result file was changed.
// DetectResolve goes first because it sets up the reverse converter that ScanMarkers reads
// through. From here on markersWritten is a plain 0 or 1 and no longer a count.
int ClientMerge3::Redetect()
{
    const int detected = DetectResolve();
    if (markersWritten && detected == RESOLVE_EDITED)
        markersWritten = ScanMarkers() ? 1 : 0;
    else
        markersWritten = 0;
    // A result equal to yours is an edit of the merge, not a choice of
    // yours: accepting it still has to say so.
    return detected == RESOLVE_YOURS ? RESOLVE_EDITED : detected;
}

void ClientMerge3::EditTemporary(FileSys *f, Error *e)
{
    ui->Edit(f, e);
    // The user interface may keep an edited file; this one is still the
    // merge's to remove.
    f->MarkDeleteOnClose();
}

int ClientMerge3::Resolve(Error *e)
{
    // Force mode makes a conflict suggest editing instead of a skip, so the user is led to the
    // work that is left.
    int suggestion = AutoResolve(MODE_FORCE);
    char *flags = nullptr;
    StrBuf answer;
    for (;;)
    {
        flags = diffFlags.Length() ? diffFlags.Text() : nullptr;
        // While conflict markers remain, the default is "e". Once the user has edited them all
        // out, Redetect clears markersWritten and the same suggestion now offers "ae".
        const char *defaultAnswer = suggestion == RESOLVE_MERGED   ? "am"
                                    : suggestion == RESOLVE_EDITED ? (markersWritten ? "e" : "ae")
                                    : suggestion == RESOLVE_THEIRS ? "at"
                                    : suggestion == RESOLVE_YOURS  ? "ay"
                                                                   : "s";
        e->Clear();
        Error prompt;
        prompt.Set(MsgClient::AcceptEditEDiffD) << defaultAnswer;
        StrBuf text;
        prompt.Fmt(&text);

        answer.Clear();
        ui->Prompt(text, answer, 0, e);
        if (e->Test()) return RESOLVE_QUIT;
        // A default is handled like a typed answer, so the confirmations below apply to it as
        // well.
        if (!answer.Length()) answer.Set(defaultAnswer);

        StrBuf word = AnswerWord(answer);
        // With an edited suggestion, "a" turns into "ae", so that it passes the question about
        // remaining markers instead of returning at once.
        if (word == "a") word.Set(suggestion == RESOLVE_EDITED ? "ae" : "a");
        // Set by the two answers that change the result file, "e" and "m". Editing theirs or yours
        // leaves the suggestion as it is.
        bool redetect = false;

        if (word == "?" || word == "h")
            ui->Help(threeWayHelp);
        else if (word == "a")
            return suggestion;
        else if (word == "ae")
        {
            // Answering no returns nothing, so control falls to the end of the loop and the prompt
            // comes again. The next two answers work the same way.
            if (!markersWritten || AskYesNo(MsgClient::ThereStillChangeMarkersConfirm))
                return RESOLVE_EDITED;
        }
        else if (word == "am")
        {
            if (suggestion != RESOLVE_EDITED || AskYesNo(MsgClient::UseAeIndicateOriginalEdits))
                return RESOLVE_MERGED;
        }
        else if (word == "at")
        {
            // Taking theirs drops the user's own changes, so it asks unless there are neither
            // conflicts nor chunks changed by yours alone.
            if ((!conflictChunks && !yourChunks) ||
                AskYesNo(MsgClient::OverridesChangesConfirmAcceptY))
                return RESOLVE_THEIRS;
        }
        else if (word == "ay")
            return RESOLVE_YOURS;
        else if (word == "d")
            ui->Diff(yours, result, 1, flags, e);
        else if (word == "dm")
            ui->Diff(base, result, 1, flags, e);
        else if (word == "dt")
            ui->Diff(base, theirs, 1, flags, e);
        else if (word == "dy")
            ui->Diff(base, yours, 1, flags, e);
        else if (word == "e")
        {
            EditTemporary(result, e);
            redetect = true;
        }
        else if (word == "et")
            EditTemporary(theirs, e);
        else if (word == "ey")
            ui->Edit(yours, e);
        else if (word == "m")
        {
            ui->Merge(base, theirs, yours, result, e);
            redetect = true;
        }
        else if (word == "s")
            return RESOLVE_SKIP;
        else
            e->Set(MsgClient::UnknownFlagTryHelp);

        // After a failed edit or merge, the old suggestion and marker state stay in force.
        if (redetect && !e->Test()) suggestion = Redetect();
        if (e->Test())
        {
            ui->Message(e);
            e->Clear();
        }
    }
}

void ClientMerge3::Select(int chosen, Error *e)
{
    // Points at the member rather than the file, so that the shared code below can both move the
    // file and clear the member it came from. For yours, skip and quit it stays null and the
    // workspace file is left alone.
    FileSys **source = nullptr;
    if (chosen == RESOLVE_MERGED || chosen == RESOLVE_EDITED)
        source = &result;
    else if (chosen == RESOLVE_THEIRS)
        source = &theirs;
    if (!source || !*source) return;

    if (source == &theirs)
    {
        // Their file was written read-only; the workspace file it becomes
        // takes its permission from it.
        theirs->SetPerm(PERM_READWRITE);
        theirs->Chmod(PERM_READWRITE, e);
        if (e->Test()) return;
    }
    (*source)->Rename(yours, e);
    // After a failed rename, yours and the chosen file both keep their objects, and the destructor
    // frees them as usual.
    if (e->Test()) return;
    (*source)->Set(*yours->Path());
    // The chosen object takes the place of yours and its old member becomes null, so the
    // destructor deletes it once.
    delete yours;
    yours = *source;
    *source = nullptr;
}

void ClientMerge3::ChmodYours(const StrPtr &perms, Error *e)
{
    // Called after Select, this changes the file that was moved into the workspace, since yours
    // then stands for that one.
    if (!yours) return;
    yours->ChmodByCopy(FileSys::IsWritablePerm(perms.Text()) ? PERM_READWRITE : PERM_READONLY, e);
}

void ClientMerge3::SetTheirTime(const StrPtr &time)
{
    // Does nothing after Select took theirs; a time meant for that file has to be set beforehand.
    if (theirs) theirs->SetModTime(time.Atoi64());
}

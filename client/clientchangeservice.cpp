// The file change services: client-DeleteFile, client-ChmodFile and
// client-MoveFile change workspace files in place when the server asks.
// Each makes its local files through the receive services' helpers, so the
// same path confinement applies; failures are reported to the user, and a
// failed delete marks its handle so that a following client-Ack declines.

#include "client/clientchangeservice.h"

#include <memory>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientaltsync.h"
#include "client/clientfile.h"
#include "client/clientfiletype.h"
#include "client/clientservice.h"
#include "client/handletable.h"
#include "support/charsetapi.h"
#include "support/charsetcvt.h"
#include "support/error.h"
#include "support/filesys.h"
#include "support/md5.h"
#include "support/msgcatalog.h"
#include "support/platform/filedirs.h"
#include "support/platform/filestatus.h"

using namespace ClientService;

namespace
{

// The root directory changes are bounded by: the client path setting,
// else the init root (the first of a list).
std::string ClientRoot(Client *client)
{
    // The client path wins and the init root is the fallback. From "/ws/a/;/ws/b" the cut at the
    // semicolon leaves "/ws/a/", and the loop then leaves "/ws/a". The size test keeps a bare "/"
    // from becoming empty. When both settings are empty the result is empty, which the callers
    // test before they set a stop for folder removal.
    std::string root(client->GetClientPath().Text(), client->GetClientPath().Length());
    if (root.empty()) root.assign(client->GetInitRoot().Text(), client->GetInitRoot().Length());
    if (size_t semi = root.find(';'); semi != std::string::npos) root.resize(semi);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// A failure of client-DeleteFile kept for client-Ack: an object installed
// under the handle with its error flag set and deleted at once leaves the
// flag in the table entry.
void MarkHandle(Client *client, const StrPtr *handle)
{
    if (!handle) return;
    Error e;
    LastChance *mark = new LastChance;
    client->GetHandleTable()->Install(*handle, mark, &e);
    if (e.Test())
    {
        // A failed install means the table has not taken the object, so it is freed here and the
        // handle stays unmarked.
        delete mark;
        return;
    }
    mark->SetError();
    delete mark;
}

// A symbolic link never counts as writable here, whatever its mode bits say, so the noclobber test
// in DeleteFile does not hold back the removal of a link.
bool IsWritable(FileSys *f)
{
    int st = f->Stat();
    return (st & STAT_WRITABLE) && !(st & STAT_SYMLINK);
}

// Local file for a path variable whose directories hold no link; none when
// refused (reported).
FileSys *ChangeFile(Client *client, const char *pathVar, Error *e)
{
    FileSys *f = ClientFileFromNamedVars(client, pathVar, "type", e);
    if (!f) return nullptr;
    // Runs on the path the file object ended up with, not on the raw variable. On refusal the
    // object is freed here; on success the caller owns it.
    if (!ClientCheckNoLinkedDirectory(client, *f->Path(), e))
    {
        ReportError(client, e);
        delete f;
        return nullptr;
    }
    return f;
}

// The acknowledgement runs with an Error of its own, so an earlier failure in e is not passed to
// it, and e is overwritten only when the acknowledgement itself fails. Without a confirm nothing
// is sent.
void Answer(Client *client, const StrPtr *confirm, Error *e)
{
    if (!confirm) return;
    Error ack;
    ClientServices::Ack(client, &ack);
    if (ack.Test()) *e = ack;
}

} // namespace

// A directory that cannot be read also gives 0 and e is not set, so 0 does not prove that a
// directory is there and empty. The callers in this file act on one entry, or on two and more.
int CountDirectoryEntries(const StrPtr &path, Error *e)
{
    Platform::FileStatus st;
    if (Platform::StatLinkPath(path.Text(), &st) != 0 || st.kind != Platform::FileKind::Directory)
        return 0;
    std::vector<std::string> names;
    if (Platform::ReadDirectory(path.Text(), &names) != 0) return 0;
    return static_cast<int>(names.size());
}

// Looks at each directory prefix below the root and leaves out the last component. With root "/ws"
// and path "/ws/a/b.txt" the search starts behind the slash at index 3, finds the one at index 5
// and tests "/ws/a"; "b.txt" itself is not tested, so callers must deal with a final link
// themselves.
bool ClientCheckNoLinkedDirectory(Client *client, const StrPtr &path, Error *e)
{
    std::string root = ClientRoot(client);
    std::string p(path.Text(), path.Length());
    size_t from = 0;
    // The character after the root must be a slash, otherwise "/ws2/x" would pass as lying under
    // "/ws". For a path outside the root, from stays 0 and the directories are tested from the
    // top.
    if (!root.empty() && p.compare(0, root.size(), root) == 0 &&
        (p.size() == root.size() || p[root.size()] == '/' || root == "/"))
        from = root.size();
    for (size_t slash = p.find('/', from + 1); slash != std::string::npos;
         slash = p.find('/', slash + 1))
    {
        if (slash == 0) continue;
        Platform::FileStatus st;
        std::string dir = p.substr(0, slash);
        // A directory that cannot be examined, such as one not created yet, does not refuse the
        // path; MoveFile needs this for targets whose folders it makes later.
        if (Platform::StatLinkPath(dir.c_str(), &st) == 0 && st.kind == Platform::FileKind::Symlink)
        {
            e->Set(MsgClient::FileNotInsidePermittedFilesystem) << path << root.c_str();
            return false;
        }
    }
    return true;
}

// The checks run from path to content before the unlink: linked folders, a real directory, the
// digest, a writable file, the move's folder. The first one to fail ends the command with the file
// untouched.
void ClientServices::DeleteFile(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    // Fetched just to have a missing path recorded in e; ChangeFile reads the variable again by
    // name.
    client->GetPathDict()->GetVar("path", e);
    StrPtr *noclobber = client->GetVar("noclobber");
    StrPtr *handle = client->GetVar("handle");
    StrPtr *rmdir = client->GetVar("rmdir");
    StrPtr *revertMoveRmdir = client->GetVar("revertmovermdir");
    StrPtr *digest = client->GetVar("digest");
    StrPtr *digestType = client->GetVar("digestType");
    StrPtr *confirm = client->GetVar("confirm");
    StrPtr *altSync = client->GetVar("altSync");
    // Dropping a value that is not an accepted flag lets the later tests look at the pointer
    // alone.
    if (!IsFlag(noclobber)) noclobber = nullptr;
    if (!IsFlag(rmdir)) rmdir = nullptr;
    client->SetLastFileTime(0);

    if (e->Test() && !e->IsFatal())
    {
        ReportError(client, e);
        Answer(client, confirm, e);
        return;
    }
    if (e->Test()) return;

    std::unique_ptr<FileSys> f(ChangeFile(client, "path", e));
    if (!f || e->Test())
    {
        ReportError(client, e);
        if (!e->Test()) Answer(client, confirm, e);
        return;
    }

    int st = f->Stat();
    // A real directory is left in place and acknowledged without an error. A link to a directory
    // goes on and is removed as a link.
    if ((st & STAT_DIRECTORY) && !(st & STAT_SYMLINK))
    {
        Answer(client, confirm, e);
        return;
    }

    // The handle is marked before the acknowledgement goes out, because the acknowledgement has to
    // find the failure already recorded.
    auto fail = [&]()
    {
        MarkHandle(client, handle);
        ReportError(client, e);
        Answer(client, confirm, e);
    };

    if (digestType)
    {
        StrBuf local;
        Error digestError;
        f->Digest(static_cast<DigestKind>(DecodeDigestType(*digestType)), &local, &digestError);
        // A file that cannot be digested, or a digest type sent without a digest, counts as
        // modified: the delete goes ahead only when the content is shown to be the same.
        if (digestError.Test() || !digest || !SameDigest(local, *digest))
        {
            e->Set(MsgClient::CantModifiedFile) << "delete" << f->Path();
            return fail();
        }
    }
    if (noclobber && handle && IsWritable(f.get()))
    {
        e->Set(MsgClient::CantClobberWritableFile) << f->Path();
        return fail();
    }
    if (revertMoveRmdir)
    {
        // One remaining entry is accepted, since it can be the file about to be deleted; with two
        // or more something else would be left behind.
        if (CountDirectoryEntries(*revertMoveRmdir, e) >= 2)
        {
            e->Set(MsgClient::DirectoryNotEmpty) << revertMoveRmdir;
            return fail();
        }
    }

    // Taken from the status read before the unlink, so that a failed attempt can be undone to the
    // mode the file had.
    bool wasWritable = (st & STAT_WRITABLE) != 0;
    f->Unlink(e);
    // An unlink error counts as a failure only if there is a handle and the entry, be it a
    // dangling link, still exists. In the other cases the error is cleared below and the folder
    // cleanup goes on.
    if (e->Test() && handle && (f->Stat() & (STAT_EXISTS | STAT_SYMLINK)))
    {
        MarkHandle(client, handle);
        ReportError(client, e);
        if (!wasWritable)
        {
            Error ignored;
            f->Chmod(PERM_READONLY, &ignored);
        }
        Answer(client, confirm, e);
        return;
    }
    e->Clear();

    if (rmdir || revertMoveRmdir)
    {
        if (rmdir && *rmdir == "preserveCWD") f->SetPreserveCwd(1);
        // Emptied folders go up to the client root and never past it; a
        // request for the alternative-sync agent stops at the agent's root.
        std::string root = ClientRoot(client);
        if (altSync)
        {
            Error lookup;
            ClientAltSyncHandler *helper = ClientAltSyncHandler::Get(client, &lookup);
            // A failed lookup or an empty agent root keeps the client root as the stop; the lookup
            // error stays local and does not fail the delete.
            if (helper && helper->ClientRoot().Length())
                root.assign(helper->ClientRoot().Text(), helper->ClientRoot().Length());
        }
        if (!root.empty())
            f->SetRmdirStop(StrRef(root.c_str(), static_cast<unsigned>(root.size())));
        f->RemoveEmptyParents(*f->Path(), e);
        ReportError(client, e);
    }
    Answer(client, confirm, e);
}

void ClientServices::ChmodFile(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    client->GetPathDict()->GetVar("path", e);
    StrPtr *perms = client->GetVar("perms", e);
    StrPtr *time = client->GetVar("time");
    StrPtr *confirm = client->GetVar("confirm");

    if (e->Test() && !e->IsFatal())
        ReportError(client, e);
    else if (!e->Test())
    {
        std::unique_ptr<FileSys> f(ChangeFile(client, "path", e));
        if (!f || e->Test()) ReportError(client, e);
        // Permissions and times of a link would land on its target, which
        // may lie anywhere: a link is left as it is.
        else if (!(f->Stat() & STAT_SYMLINK))
        {
            // The time has to be set before the permissions: the test looks at the mode the file
            // has now, and the change below may make it read-only. A file that is read-only on
            // arrival keeps its time.
            if (time && IsWritable(f.get()))
            {
                f->SetModTime(time->Atoi64());
                f->ChmodTime(e);
            }
            // Exactly "rw" gives read-write; every other value gives read-only.
            if (!e->Test()) f->ChmodByCopy(*perms == "rw" ? PERM_READWRITE : PERM_READONLY, e);
            ReportError(client, e);
        }
    }
    if (e->Test()) return;
    Answer(client, confirm, e);
}

// The confirm is sent only at the end, after the rename and any folder cleanup went through
// without an error, so the server never takes a refused move for a done one.
void ClientServices::MoveFile(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *path = client->GetPathDict()->GetVar("path", e);
    StrPtr *path2 = client->GetPathDict()->GetVar("path2", e);
    StrPtr *confirm = client->GetVar("confirm", e);
    StrPtr *rmdir = client->GetVar("rmdir");
    StrPtr *force = client->GetVar("force");
    StrPtr *perm = client->GetVar("perm");
    if (!IsFlag(rmdir)) rmdir = nullptr;
    if (e->Test()) return;

    std::unique_ptr<FileSys> source(ChangeFile(client, "path", e));
    if (!source) return;
    int st = source->Stat();
    // The link bit is tested too, so that a link whose target is gone can still be moved.
    if (!(st & (STAT_EXISTS | STAT_SYMLINK)))
    {
        e->Set(MsgClient::FileDoesNotExist) << path;
        ReportError(client, e);
        return;
    }
    if (!perm || (st & STAT_WRITABLE)) source->SetPerm(PERM_READWRITE);

    std::unique_ptr<FileSys> target(ChangeFile(client, "path2", e));
    if (!target) return;

    bool oneEntry = false;
    int targetSt = target->Stat();
    // This concerns a move between a folder's path and a path inside it, such as "/ws/x/y" to
    // "/ws/x" while x is still a directory. With one entry in x the overwrite refusal below is
    // waived; with two or more the move fails as not empty; with none the ordinary refusal applies
    // unless force is given.
    if ((targetSt & STAT_DIRECTORY) && !(targetSt & STAT_SYMLINK))
    {
        std::string a(path->Text(), path->Length()), b(path2->Text(), path2->Length());
        if (a.find(b) != std::string::npos || b.find(a) != std::string::npos)
        {
            int n = CountDirectoryEntries(*path2, e);
            if (n == 1)
                oneEntry = true;
            else if (n >= 2)
                e->Set(MsgClient::DirectoryNotEmpty) << path2;
        }
    }
    bool differ = *path != *path2;
    // A target equal to the source is no overwrite, unless the server ignores case, when even
    // equal paths are refused without force or the one-entry case.
    if (!e->Test() && (targetSt & (STAT_EXISTS | STAT_SYMLINK)) &&
        (differ || client->GetServerNoCase()) && !force && !oneEntry)
        e->Set(MsgClient::CantOverwriteExistingFile) << path2;

    if (!e->Test())
    {
        target->MakeParentDirs(*target->Path(), e);
        if (!e->Test()) source->Rename(target.get(), e);
        if (!e->Test() && rmdir)
        {
            std::string root = ClientRoot(client);
            if (!root.empty())
                source->SetRmdirStop(StrRef(root.c_str(), static_cast<unsigned>(root.size())));
            source->RemoveEmptyParents(*source->Path(), e);
        }
    }
    if (e->Test())
    {
        ReportError(client, e);
        return;
    }
    client->Confirm(confirm->Text());
}

void ClientServices::ConvertFile(Rpc *rpc, Error *e)
{
    Client *client = Of(rpc);
    client->ClearTransDicts();
    StrPtr *path = client->GetPathDict()->GetVar("path", e);
    StrPtr *perms = client->GetVar("perms", e);
    StrPtr *charset1 = client->GetVar("charset1");
    StrPtr *charset2 = client->GetVar("charset2");
    if (!e->Test() && (!charset1 || !charset2))
        e->Set(MsgSupp::RequiredParameterNotSet) << "charset";
    if (e->Test()) return;

    // An unknown character set name ends the command before a file is opened or created.
    int from = CharSetApi::Lookup(charset1->Text());
    int to = CharSetApi::Lookup(charset2->Text());
    if (from < 0 || to < 0) return;

    std::unique_ptr<FileSys> f(ChangeFile(client, "path", e));
    if (!f) return;
    f->SetContentCharSet(from);
    auto failed = [&]()
    {
        e->Set(MsgSupp::TranslationFailedCorrectBeforeProceeding) << path << charset1 << charset2;
        ReportError(client, e);
    };
    int st = f->Stat();
    if (!(st & STAT_EXISTS) || (st & STAT_SYMLINK))
    {
        e->Set(MsgClient::ErrorOpeningFile);
        return failed();
    }

    // The converted text goes to a new file beside the old one, which it
    // replaces only when the whole copy succeeded.
    std::unique_ptr<FileSys> temp(FileSys::Create(f->GetType()));
    // A temporary file in the same folder lets the final rename stay within one file system.
    temp->MakeTempPathBeside(f->Path()->Text());
    temp->SetContentCharSet(to);
    CharSetCvtPool *pool = client->GetConverterPool();
    // The conversion has two halves that meet in UTF-8: reading turns the old character set into
    // UTF-8, writing turns UTF-8 into the new one. The block in the loop below therefore holds
    // UTF-8.
    f->SetContentConverter(pool->Get(from, CharSetApi::CS_UTF8));
    temp->SetContentConverter(pool->Get(CharSetApi::CS_UTF8, to));
    f->Open(FOM_READ, e);
    if (!e->Test()) temp->Open(FOM_WRITE, e);
    std::string block(static_cast<size_t>(FileSys::BufferSize()), '\0');
    while (!e->Test())
    {
        int got = f->Read(block.data(), static_cast<int>(block.size()), e);
        if (got <= 0 || e->Test()) break;
        temp->Write(block.data(), got, e);
    }
    Error closeError;
    f->Close(&closeError);
    // Both files are closed whatever happened. Closing the new file can still fail on unwritten
    // data, so its error counts when the copy was good; after an earlier failure it goes to
    // closeError and the first error is kept.
    temp->Close(e->Test() ? &closeError : e);
    if (e->Test())
    {
        Error ignored;
        temp->Unlink(&ignored);
        return failed();
    }
    temp->Rename(f.get(), e);
    if (e->Test())
    {
        Error ignored;
        temp->Unlink(&ignored);
        ReportError(client, e);
        return;
    }
    Error ignored;
    // After the rename the path of f names the converted file, so this sets the mode of the new
    // content. A failure here is ignored because the conversion is already in place.
    f->ChmodByCopy(*perms == "rw" ? PERM_READWRITE : PERM_READONLY, &ignored);
}

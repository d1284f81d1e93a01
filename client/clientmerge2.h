// ClientMerge2: the two-way merge of a file that has no mergeable text
// form (a binary file, an image).
//
// The server sends their revision whole; it goes to a temporary file beside
// the workspace file, which is yours and is never removed.  When the server
// also gave the base digest, the merge compares the three MD5 digests to
// tell who changed the file; otherwise it can only tell whether yours and
// theirs are the same.  The result is theirs or yours, never a mix: Select
// with theirs renames their file over yours, any other result leaves the
// workspace file alone and the temporary file goes with the merge.

#pragma once

#include "client/clientmerge.h"
#include "support/md5.h"
#include "support/strbuf.h"

class ClientMerge2 : public ClientMerge
{
public:
    // ui is not owned; it makes the two file objects.
    ClientMerge2(ClientUser *ui, FileSysType yoursType, FileSysType theirsType);
    ~ClientMerge2() override;

    int AutoResolve(int mode) override;
    int Resolve(Error *e) override;
    int DetectResolve() override { return RESOLVE_QUIT; }
    int IsAcceptable() override { return 0; }

    FileSys *GetBaseFile() override { return nullptr; }
    FileSys *GetYourFile() override { return yours; }
    FileSys *GetTheirFile() override { return theirs; }
    FileSys *GetResultFile() override { return nullptr; }

    // The four flags: 1 when that kind of change is what the digests show.
    int GetYourChunks() override { return yoursChanged; }
    int GetTheirChunks() override { return theirsChanged; }
    int GetBothChunks() override { return bothChanged; }
    int GetConflictChunks() override { return conflicting; }

    // Empty unless the base digest was given.
    const StrPtr *GetYourDigest() override { return &yourDigest; }
    const StrPtr *GetTheirDigest() override { return &theirDigest; }

    void SetBaseDigest(const StrPtr &digest) override;

    void Open(const StrPtr &path, Error *e, CharSetCvt *cvt, int charset) override;
    // The bits mean nothing here.
    void Write(const StrPtr &data, const StrPtr *bits, Error *e) override;
    void Close(Error *e) override;
    void Select(int result, Error *e) override;

    void ChmodYours(const StrPtr &perms, Error *e) override;
    void SetTheirTime(const StrPtr &time) override;

private:
    // Both files are text of some kind, so that an editor can open them.
    bool BothEditable() const;

    ClientUser *ui;
    FileSysType yoursType;
    FileSysType theirsType;
    FileSys *yours;  // the workspace file (owned, never removed)
    FileSys *theirs; // the temporary file (owned, removed when deleted)
    MD5 theirsMd5;
    StrBuf baseDigest;
    StrBuf yourDigest;
    StrBuf theirDigest;
    int yoursChanged = 0;
    int theirsChanged = 0;
    int conflicting = 0;
    int bothChanged = 0;
    int digestsKnown = 0;
};

// ClientMerge: the merge of one file during a resolve, built on the client
// from the content the server sends.
//
// The merge services (clientmergeservice.cpp) make one with Create, feed it
// the content chunk by chunk, close it, let it choose a result (by itself
// with AutoResolve, or by asking the user through Resolve) and then apply
// that result to the workspace file with Select.  Between those calls the
// object lives in the connection's handle table, which is why it is a
// LastChance.  The framework's resolve task reads its chunk counts, files
// and digests through the getters.
//
// Three kinds: ClientMerge2 for files without a mergeable text form
// (clientmerge2.h), ClientMerge3 for text (clientmerge3.h) and ClientMerge32
// for text without a common base (clientmerge32.h).  The virtual operations
// below are in their slot order; the ones with a body give what a kind that
// does not override them does.

#pragma once

#include "client/clientactionresolve.h"
#include "client/handletable.h"
#include "support/filesys.h"

class CharSetCvt;
class ClientUser;
class Error;
class StrPtr;

class ClientMerge : public LastChance
{
public:
    // The resolve results, as ClientActionResolve numbers them.
    enum Result
    {
        RESOLVE_QUIT = ClientActionResolve::RESOLVE_QUIT,
        RESOLVE_SKIP = ClientActionResolve::RESOLVE_SKIP,
        RESOLVE_MERGED = ClientActionResolve::RESOLVE_MERGED,
        RESOLVE_EDITED = ClientActionResolve::RESOLVE_EDITED,
        RESOLVE_THEIRS = ClientActionResolve::RESOLVE_THEIRS,
        RESOLVE_YOURS = ClientActionResolve::RESOLVE_YOURS
    };

    // The automatic modes, chosen by the words "auto", "safe" and "force".
    enum Mode
    {
        MODE_AUTO = 0,
        MODE_SAFE = 1,
        MODE_FORCE = 2
    };

    // The kinds of Create.
    enum Kind
    {
        KIND_TWO_WAY = 0,
        KIND_THREE_WAY = 1,
        KIND_THREE_WAY_NO_BASE = 2
    };

    // A new merge that the caller owns: a ClientMerge2 of the yours and
    // theirs types for kind 0, a ClientMerge32 for kind 2, a ClientMerge3
    // for any other.  The type words are the client's file type words;
    // ui makes the file objects and is not owned.
    static ClientMerge *Create(ClientUser *ui, FileSysType yoursType, FileSysType resultType,
                               FileSysType theirsType, FileSysType baseType, int kind);

    ClientMerge() = default;
    ~ClientMerge() override = default;

    virtual int AutoResolve(int mode) = 0;
    // The interactive loop; 0 when the prompt fails.
    virtual int Resolve(Error *e) = 0;
    // Which result the result file now holds.
    virtual int DetectResolve() = 0;
    // Nonzero when the merged result may be accepted as it is.
    virtual int IsAcceptable() = 0;

    // The files; base and result are null where the kind has none.  Owned
    // by the merge.
    virtual FileSys *GetBaseFile() = 0;
    virtual FileSys *GetYourFile() = 0;
    virtual FileSys *GetTheirFile() = 0;
    virtual FileSys *GetResultFile() = 0;

    virtual int GetYourChunks() = 0;
    virtual int GetTheirChunks() = 0;
    virtual int GetBothChunks() = 0;
    virtual int GetConflictChunks() = 0;

    // Upper-case MD5 texts, or null when the merge has none.
    virtual const StrPtr *GetMergeDigest() { return nullptr; }
    virtual const StrPtr *GetYourDigest() { return nullptr; }
    virtual const StrPtr *GetTheirDigest() { return nullptr; }

    // Display names; any of them may be null.
    virtual void SetNames(const StrPtr *base, const StrPtr *theirs, const StrPtr *yours) {}
    virtual void SetBaseDigest(const StrPtr &digest) {}
    virtual void SetShowAll() {}
    virtual void SetDiffFlags(const StrPtr &flags) {}

    // Readies the work files for the workspace file at path; cvt (from
    // UTF-8 to the content charset, or null) is not owned, charset is the
    // content charset (0: leave the files' own).
    virtual void Open(const StrPtr &path, Error *e, CharSetCvt *cvt, int charset) = 0;
    // One chunk; bits is the decimal text of its chunk bits, or null.
    virtual void Write(const StrPtr &data, const StrPtr *bits, Error *e) = 0;
    virtual void Close(Error *e) = 0;
    // Applies the result to the workspace file.
    virtual void Select(int result, Error *e) = 0;

    virtual int SetYourPerms(const StrPtr &perms, Error *e);
    // Writable when perms is exactly "rw", read-only otherwise.
    virtual void ChmodYours(const StrPtr &perms, Error *e) = 0;
    // The theirs file's modification time, in decimal.
    virtual void SetTheirTime(const StrPtr &time) = 0;
};

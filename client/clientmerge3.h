// ClientMerge3: the three-way merge of a text file.
//
// The server has already compared base, theirs and yours.  It sends the
// merge as a run of chunks, each marked with bits that name the texts the
// chunk belongs to: 1 base, 2 theirs, 4 yours, 8 result, 16 conflict.  From
// them the merge writes three temporary files beside the workspace file
// (base, theirs and the merged result), digests yours, theirs and the
// merged text, counts the kinds of change and brackets what needs the
// user's eye with marker lines in the result.  A conflict reaches the
// result as
//
//     >>>> ORIGINAL <base name>      base text
//     ==== THEIRS <their name>       their text
//     ==== YOURS <your name>         your text
//     <<<<
//
// and with show all every change of kind gets its marker.  The workspace
// file itself is only read by the user's tools; Select renames the chosen
// temporary file over it.
//
// ClientMerge32 (clientmerge32.h) is the same merge without a common base;
// only its automatic resolve differs.

#pragma once

#include "client/clientmerge.h"
#include "support/md5.h"
#include "support/strbuf.h"

class ClientMerge3 : public ClientMerge
{
public:
    // The chunk bits.
    enum Bits
    {
        BITS_BASE = 1,
        BITS_THEIRS = 2,
        BITS_YOURS = 4,
        BITS_RESULT = 8,
        BITS_CONFLICT = 16
    };

    // ui is not owned; it makes the four file objects.
    ClientMerge3(ClientUser *ui, FileSysType yoursType, FileSysType resultType,
                 FileSysType theirsType, FileSysType baseType);
    ~ClientMerge3() override;

    int AutoResolve(int mode) override;
    int Resolve(Error *e) override;
    int DetectResolve() override;
    int IsAcceptable() override;

    FileSys *GetBaseFile() override { return base; }
    FileSys *GetYourFile() override { return yours; }
    FileSys *GetTheirFile() override { return theirs; }
    FileSys *GetResultFile() override { return result; }

    int GetYourChunks() override { return yourChunks; }
    int GetTheirChunks() override { return theirChunks; }
    int GetBothChunks() override { return bothChunks; }
    int GetConflictChunks() override { return conflictChunks; }

    // None once the result holds markers or conflicts: then the merged
    // text is not what the result file says.
    const StrPtr *GetMergeDigest() override;
    const StrPtr *GetYourDigest() override { return &yourDigest; }
    const StrPtr *GetTheirDigest() override { return &theirDigest; }

    void SetNames(const StrPtr *baseName, const StrPtr *theirName, const StrPtr *yourName) override;
    void SetShowAll() override { showAll = 1; }
    void SetDiffFlags(const StrPtr &flags) override { diffFlags.Set(flags); }

    void Open(const StrPtr &path, Error *e, CharSetCvt *cvt, int charset) override;
    void Write(const StrPtr &data, const StrPtr *bits, Error *e) override;
    void Close(Error *e) override;
    void Select(int result, Error *e) override;

    void ChmodYours(const StrPtr &perms, Error *e) override;
    void SetTheirTime(const StrPtr &time) override;

    // Whether the result file still holds one of the five marker lines;
    // false when it cannot be read.
    bool ScanMarkers();

    int MarkersWritten() const { return markersWritten; }

protected:
    // Asks the question until the answer begins with y or n (either case);
    // a failing prompt counts as no.
    bool AskYesNo(const ErrorId &question);

    ClientUser *ui;
    int yourChunks = 0;
    int theirChunks = 0;
    int bothChunks = 0;
    int conflictChunks = 0;
    int showAll = 0;

private:
    enum Marker
    {
        MARKER_BASE,
        MARKER_THEIRS,
        MARKER_YOURS,
        MARKER_BOTH,
        MARKER_END,
        MARKER_COUNT
    };

    // A change of kind to chunks of these bits: what it counts as, and the
    // marker that would open it.
    Marker CountChunk(int bits);
    void WriteMarker(Marker marker, Error *e);
    // The user's tools change the result file; what it holds decides the
    // next suggestion.
    int Redetect();
    void EditTemporary(FileSys *f, Error *e);

    FileSysType types[4]; // yours, result, theirs, base
    StrBuf markers[MARKER_COUNT];
    int namesSet = 0;

    FileSys *yours;  // the workspace file: owned, never removed
    FileSys *base;   // temporary files: owned, removed when deleted
    FileSys *theirs; //
    FileSys *result; //

    MD5 yoursMd5;
    MD5 theirsMd5;
    MD5 mergedMd5;
    StrBuf yourDigest;
    StrBuf theirDigest;
    StrBuf mergedDigest;

    int previousBits = 0;
    int markersWritten = 0;
    int missingLineEnd = 0;
    StrBuf diffFlags;

    CharSetCvt *theirsCvt = nullptr;   // owned
    CharSetCvt *resultCvt = nullptr;   // owned
    CharSetCvt *readBackCvt = nullptr; // owned
};

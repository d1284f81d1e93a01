// Comparing two files and writing their difference.
//
// DiffAnalysis finds the longest common subsequence of two token sequences
// with the O(ND) middle-snake search in linear space, divide and conquer,
// and a bound on the edit distance searched (from the tunables diff.slimit1,
// diff.slimit2 and diff.sthresh) so that very different large files cost a
// bounded amount of work at the price of a longer difference.  Its result
// is a list of snakes, runs of equal tokens; Diff walks the gaps between
// consecutive snakes to write one of six styles: normal, context, unified,
// the RCS edit script, HTML and a summary.

#pragma once

#include <cstdio>

#include "support/diffflags.h"
#include "support/error.h"
#include "support/sequence.h"

class FileSys;

// A run of equal tokens: A[startA, endA) equals B[startB, endB) one by one.
struct Snake
{
    Snake *next = nullptr;
    int startA = 0;
    int endA = 0;
    int startB = 0;
    int endB = 0;
};

class DiffAnalysis
{
public:
    // Compares the two sequences (which stay the caller's).  The first
    // snake starts at token 0 of both, the last ends at the end of both.
    DiffAnalysis(VSequence *a, VSequence *b);
    DiffAnalysis(const DiffAnalysis &) = delete;
    DiffAnalysis &operator=(const DiffAnalysis &) = delete;
    ~DiffAnalysis();

    Snake *FirstSnake() const { return first; }
    Snake *LastSnake() const { return last; }
    // The largest edit distance the search tries before splitting a box at
    // its middle.
    int MaxD() const { return maxD; }

private:
    void Compare(int x, int y, int u, int v);
    void FindMiddleSnake(int x, int y, int u, int v, Snake *middle);
    void Append(int startA, int endA, int startB, int endB);
    void Slide();

    int maxD = 0;
    VSequence *sequenceA;
    VSequence *sequenceB;
    Snake *first = nullptr;
    Snake *last = nullptr;
    int *forward = nullptr; // indexed by diagonal, -maxD to +maxD
    int *reverse = nullptr;
};

class Diff
{
public:
    Diff() = default;
    Diff(const Diff &) = delete;
    Diff &operator=(const Diff &) = delete;
    ~Diff();

    // Loads both files (already named, not yet open) with the flags'
    // compare mode and compares them; stops at the first read error.
    void SetInput(FileSys *left, FileSys *right, const DiffFlags &flags, Error *e);
    // Output to a new file ("write" and the path on failure); the Diff owns
    // the stream.
    void SetOutput(const char *path, Error *e);
    // Output to an open stream that the caller keeps: headers end with
    // "\n" and copied CR LF line ends become LF.
    void SetOutputStream(std::FILE *stream);
    void DiffWithFlags(const DiffFlags &flags);
    // Flushes and closes an owned stream; a failed write on the way shows
    // here as "write" on "diff".
    void CloseOutput(Error *e);

    // The unified-style difference that deletes an open text file whole,
    // for when the inputs could not be compared.  Writes nothing when
    // reading the file fails.
    void WriteDeletedFile(FileSys *file, Error *e);

    DiffAnalysis *Analysis() const { return analysis; }

private:
    // One gap between consecutive snakes: A[deleteStart, deleteEnd) goes,
    // B[addStart, addEnd) comes.
    struct Gap
    {
        int deleteStart, deleteEnd, addStart, addEnd;
        bool Deletes() const { return deleteEnd > deleteStart; }
        bool Adds() const { return addEnd > addStart; }
    };
    static Gap GapBetween(const Snake *p, const Snake *q);

    // Writes the lines [first, end) of s, each after prefix, and the
    // missing-newline marker when the group's text did not end with one.
    void WriteLines(Sequence *s, int first, int end, const char *prefix);
    void WriteMissingNewline();
    void Printf(const char *format, ...);

    void WriteNormal();
    void WriteHunks(int style, int context);
    void WriteContextHunk(const Snake *p, const Snake *q, int context);
    void WriteUnifiedHunk(const Snake *p, const Snake *q, int context);
    void WriteRcs();
    void WriteHtml();
    void WriteSummary();

    Sequence *sequenceA = nullptr;
    Sequence *sequenceB = nullptr;
    std::FILE *out = nullptr;
    DiffAnalysis *analysis = nullptr;
    const DiffFlags *flags = nullptr;
    int ownsStream = 0;
    int lineEndMode = 0;
    // The local line end: headers end with LF on this platform.
    const char *newline = "\n";
};

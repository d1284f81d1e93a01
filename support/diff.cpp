// The diff search and the output styles (see diff.h).
//
// The search keeps two vectors of furthest-reaching positions in A, one per
// diagonal, for paths from the box's top-left corner and from its
// bottom-right corner; where they meet is the middle snake, which splits
// the box in two.  Candidate moves that would leave the box are never
// taken, so every snake recorded lies inside it and is confirmed token by
// token before it joins the list.

#include "support/diff.h"

#include <cstdarg>

#include "support/filesys.h"
#include "support/tunables.h"

namespace
{

// Compares two token sequences and prints the gaps between their matching runs. The DiffAnalysis
// constructor does the whole comparison: Compare splits boxes at the run FindMiddleSnake returns
// and appends confirmed runs in ascending order, then Slide shifts and joins them. All recursion
// levels share the two diagonal vectors, which exist only while the constructor runs. Diff needs
// SetInput and an output before DiffWithFlags, which otherwise returns without writing.
// CloseOutput should follow, because the destructor closes an owned stream without reporting write
// errors.
const int minimumMaxD = 42;
const int invalid = -1; // a diagonal no path of this length reaches

} // namespace

// DiffAnalysis

DiffAnalysis::DiffAnalysis(VSequence *a, VSequence *b) : sequenceA(a), sequenceB(b)
{
    const int na = a->Lines();
    const int nb = b->Lines();
    const int average = static_cast<int>((static_cast<int64_t>(na) + nb) / 2);
    const int limit =
        Tunables::Get(average < Tunables::Get(T_DIFF_STHRESH) ? T_DIFF_SLIMIT2 : T_DIFF_SLIMIT1);
    // The search depth shrinks as the inputs grow, which bounds the work. A limit of 50000 gives
    // 50 for an average of 1000 tokens; for an average of 100 it gives 500, cut to 100. Results
    // below 42 are raised to 42.
    maxD = average ? limit / average : limit;
    if (maxD > average) maxD = average;
    if (maxD < minimumMaxD) maxD = minimumMaxD;

    int *forwardBlock = new int[2 * static_cast<size_t>(maxD) + 1];
    int *reverseBlock = new int[2 * static_cast<size_t>(maxD) + 1];
    // The pointers are moved to the middle of their blocks so that negative diagonals index
    // directly. The block pointers themselves must be kept for delete[].
    forward = forwardBlock + maxD;
    reverse = reverseBlock + maxD;
    if (na > 0 && nb > 0) Compare(0, 0, na, nb);
    delete[] forwardBlock;
    delete[] reverseBlock;
    forward = reverse = nullptr;

    // Writers see only gaps between two snakes, so a difference at the very start or end needs an
    // empty snake as its border. With 0 tokens in A and 5 in B, the list becomes an empty snake at
    // 0/0 and one at 0/5, and the gap adds all five.
    if (!first || first->startA != 0 || first->startB != 0)
    {
        Snake *head = new Snake;
        head->next = first;
        first = head;
        if (!last) last = head;
    }
    if (last->endA < na || last->endB < nb) Append(na, na, nb, nb);
    Slide();
}

DiffAnalysis::~DiffAnalysis()
{
    while (first)
    {
        Snake *next = first->next;
        delete first;
        first = next;
    }
}

void DiffAnalysis::Append(int startA, int endA, int startB, int endB)
{
    Snake *s = new Snake;
    s->startA = startA;
    s->endA = endA;
    s->startB = startB;
    s->endB = endB;
    if (last)
        last->next = s;
    else
        first = s;
    last = s;
}

void DiffAnalysis::Compare(int x, int y, int u, int v)
{
    for (;;)
    {
        Snake middle;
        FindMiddleSnake(x, y, u, v, &middle);
        // A middle snake that leaves the box unchanged would never end:
        // the box is then one change as a whole.
        const bool empty = middle.startA == middle.endA;
        if (empty &&
            ((middle.startA == x && middle.startB == y) || (middle.endA == u && middle.endB == v)))
            return;
        // The part before the middle is finished before the middle is appended, and the part after
        // it is handled by the loop, which keeps the list sorted and saves a recursion. A part
        // with no tokens on one side holds no match and is skipped.
        if (middle.startA > x && middle.startB > y) Compare(x, y, middle.startA, middle.startB);
        // Confirm the run: a pair that only shares a hash is skipped.
        int i = middle.startA;
        int j = middle.startB;
        while (i < middle.endA)
        {
            // A run can break into several snakes. If A[4, 8) matched by hash but token 6 really
            // differs, [4, 6) and [7, 8) are appended and token 6 stays in the gap between them.
            const int runA = i;
            const int runB = j;
            while (i < middle.endA && sequenceA->Equal(i, sequenceB, j))
            {
                ++i;
                ++j;
            }
            if (i > runA) Append(runA, i, runB, j);
            if (i < middle.endA)
            {
                ++i;
                ++j;
            }
        }
        if (!(u > middle.endA && v > middle.endB)) return;
        x = middle.endA;
        y = middle.endB;
    }
}

// Sets m to a run inside the box, possibly empty, judged by hash alone; Compare confirms it. A
// common start or end of the box is returned at once. Otherwise paths grow from both corners until
// they meet, or until maxD is used up.
void DiffAnalysis::FindMiddleSnake(int x, int y, int u, int v, Snake *m)
{
    VSequence *a = sequenceA;
    VSequence *b = sequenceB;
    auto set = [m](int sa, int ea, int sb, int eb)
    {
        m->startA = sa;
        m->endA = ea;
        m->startB = sb;
        m->endB = eb;
    };

    int i = x;
    int j = y;
    while (i < u && j < v && a->HashEqual(i, b, j))
    {
        ++i;
        ++j;
    }
    if (i > x)
    {
        set(x, i, y, j);
        return;
    }
    i = u;
    j = v;
    while (i > x && j > y && a->HashEqual(i - 1, b, j - 1))
    {
        --i;
        --j;
    }
    if (i < u)
    {
        set(i, u, j, v);
        return;
    }

    const int n = u - x;
    const int mm = v - y;
    const int delta = n - mm;
    // Each move changes the diagonal by one, so the path length has the parity of delta. An odd
    // length 2d-1 is met in the forward pass against reverse paths of d-1 moves, an even length 2d
    // in the reverse pass against forward paths of d moves.
    const bool odd = (delta & 1) != 0;
    // Diagonal ranges of paths with d moves: right moves are at most n and
    // down moves at most mm.
    auto forwardMin = [mm](int d) { return d > mm ? d - 2 * mm : -d; };
    // With n = 3 and mm = 2, d = 5 gives 1 from both functions: all moves are spent and the only
    // diagonal left is the far corner's, 3 - 2.
    auto forwardMax = [n](int d) { return d > n ? 2 * n - d : d; };
    int *f = forward;
    int *r = reverse;
    // The corners are the furthest points without any move, because the checks above found no
    // equal tokens at either one.
    f[0] = x;
    r[0] = u;
    for (int d = 1; d <= maxD; ++d)
    {
        const int kmin = forwardMin(d);
        const int kmax = forwardMax(d);
        const int pmin = forwardMin(d - 1);
        const int pmax = forwardMax(d - 1);
        // Paths of d moves lie on diagonals with the parity of d. Stepping by 2 therefore writes
        // entries that this round does not read, and one vector serves both the old and the new
        // round.
        for (int k = kmin; k <= kmax; k += 2)
        {
            // Down from k+1 (same position in A) or right from k-1.
            int down = invalid;
            int right = invalid;
            if (k + 1 >= pmin && k + 1 <= pmax && f[k + 1] != invalid && f[k + 1] - x - k + y <= v)
                down = f[k + 1];
            if (k - 1 >= pmin && k - 1 <= pmax && f[k - 1] != invalid && f[k - 1] + 1 <= u)
                right = f[k - 1] + 1;
            int start;
            if (down == invalid && right == invalid)
            {
                f[k] = invalid;
                continue;
            }
            // Takes the move that gets further in A, and down on a tie: with f[k + 1] = 7 and f[k
            // - 1] = 6 both moves reach 7.
            if (right == invalid || (down != invalid && down > right - 1))
                start = down;
            else
                start = right;
            const int startB = start - x - k + y;
            i = start;
            j = startB;
            while (i < u && j < v && a->HashEqual(i, b, j))
            {
                ++i;
                ++j;
            }
            if (odd)
            {
                // The reverse diagonal of this one, among the paths of d-1.
                const int kr = k - delta;
                const int rmin = -forwardMax(d - 1);
                const int rmax = -forwardMin(d - 1);
                // On the same diagonal, a forward position at or past the reverse one means the
                // two paths have met. The snake recorded is the run of equal tokens just followed,
                // which may be empty.
                if (kr >= rmin && kr <= rmax && r[kr] != invalid && i >= r[kr])
                {
                    set(start, i, startB, j);
                    return;
                }
            }
            f[k] = i;
        }
        const int pminR = -forwardMax(d - 1);
        const int pmaxR = -forwardMin(d - 1);
        for (int k = -kmax; k <= -kmin; k += 2)
        {
            // Up from k-1 (same position in A) or left from k+1.
            int up = invalid;
            int left = invalid;
            if (k - 1 >= pminR && k - 1 <= pmaxR && r[k - 1] != invalid &&
                r[k - 1] - u - k + v >= y)
                up = r[k - 1];
            if (k + 1 >= pminR && k + 1 <= pmaxR && r[k + 1] != invalid && r[k + 1] - 1 >= x)
                left = r[k + 1] - 1;
            if (up == invalid && left == invalid)
            {
                r[k] = invalid;
                continue;
            }
            int start;
            if (left == invalid || (up != invalid && up < left + 1))
                start = up;
            else
                start = left;
            const int startB = start - u - k + v;
            i = start;
            j = startB;
            while (i > x && j > y && a->HashEqual(i - 1, b, j - 1))
            {
                --i;
                --j;
            }
            if (!odd)
            {
                const int kf = k + delta;
                // The forward pass of this round is complete, so its range for d applies here, not
                // the one for d-1.
                if (kf >= kmin && kf <= kmax && f[kf] != invalid && i <= f[kf])
                {
                    set(i, start, j, startB);
                    return;
                }
            }
            r[k] = i;
        }
    }

    // No meeting within maxD: split at the middle of the box, keeping any
    // run of equal tokens through that point.
    i = x + n / 2;
    j = y + mm / 2;
    int si = i;
    int sj = j;
    while (si > x && sj > y && a->HashEqual(si - 1, b, sj - 1))
    {
        --si;
        --sj;
    }
    while (i < u && j < v && a->HashEqual(i, b, j))
    {
        ++i;
        ++j;
    }
    set(si, i, sj, j);
}

// Moves gaps as far towards the end as equal tokens allow. Say s ends at 2/2, n starts at 2/4 and
// A[2] equals B[2]: s then ends at 3/3 and n starts at 3/5, so the added range goes from B[2, 4)
// to B[3, 5). Where the gap has room on both sides, s just grows into it.
void DiffAnalysis::Slide()
{
    const int na = sequenceA->Lines();
    const int nb = sequenceB->Lines();
    for (Snake *s = first; s && s->next; s = s->next)
    {
        Snake *n = s->next;
        while (s->endA < na && s->endB < nb && sequenceA->Equal(s->endA, sequenceB, s->endB))
        {
            ++s->endA;
            ++s->endB;
            if (s->endA > n->startA || s->endB > n->startB)
            {
                ++n->startA;
                ++n->startB;
                // A snake used up from the front is removed, but not the final one, which still
                // marks the end of both inputs. As n has a successor here, last stays valid.
                if (n->startA >= n->endA && n->next)
                {
                    s->next = n->next;
                    delete n;
                    n = s->next;
                }
            }
        }
    }
    // Snakes that now touch are one run, so that no gap is empty.
    for (Snake *s = first; s && s->next;)
    {
        Snake *n = s->next;
        if (n->startA == s->endA && n->startB == s->endB)
        {
            if (n->endA > s->endA) s->endA = n->endA;
            if (n->endB > s->endB) s->endB = n->endB;
            s->next = n->next;
            if (last == n) last = s;
            delete n;
            // Tests the same snake against its new neighbour, so three touching runs become one.
            continue;
        }
        s = n;
    }
}

// Diff

Diff::~Diff()
{
    delete analysis;
    delete sequenceA;
    delete sequenceB;
    if (ownsStream && out) std::fclose(out);
}

void Diff::SetInput(FileSys *left, FileSys *right, const DiffFlags &f, Error *e)
{
    flags = &f;
    sequenceA = new Sequence(left, f, e);
    // Leaving here keeps analysis null, and DiffWithFlags then writes nothing.
    if (e->Test()) return;
    sequenceB = new Sequence(right, f, e);
    if (e->Test()) return;
    analysis = new DiffAnalysis(sequenceA, sequenceB);
}

void Diff::SetOutput(const char *path, Error *e)
{
    // "e": close-on-exec, so programs we start never hold the file.
    out = std::fopen(path, "wbe");
    if (!out)
    {
        e->SetSysError("write", path);
        return;
    }
    ownsStream = 1;
}

void Diff::SetOutputStream(std::FILE *stream)
{
    out = stream;
    ownsStream = 0;
    newline = "\n";
    lineEndMode = 2;
}

void Diff::CloseOutput(Error *e)
{
    if (!ownsStream || !out) return;
    // Flushing first brings out errors on text still in the buffer, and ferror catches writes that
    // failed earlier. An error already held in e is kept.
    const bool failed = std::fflush(out) != 0 || std::ferror(out);
    if (failed && !e->Test()) e->SetSysError("write", "diff");
    std::fclose(out);
    out = nullptr;
    ownsStream = 0;
}

void Diff::Printf(const char *format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
}

Diff::Gap Diff::GapBetween(const Snake *p, const Snake *q)
{
    return Gap{p->endA, q->startA, p->endB, q->startB};
}

void Diff::WriteMissingNewline()
{
    std::fputs("\n\\ No newline at end of file\n", out);
}

void Diff::WriteLines(Sequence *s, int first, int end, const char *prefix)
{
    // Callers pass empty ranges freely, for instance when a gap has nothing before it, so this
    // must return before seeking or marking a missing newline.
    if (first >= end) return;
    bool endedWithNewline = true;
    s->SeekLine(first);
    for (int k = first; k < end; ++k)
    {
        std::fputs(prefix, out);
        endedWithNewline = s->CopyLines(out, k, k + 1, lineEndMode);
    }
    // A last line without "\n" is marked in every line-based style, so the
    // next line of output never runs on from it.
    if (!endedWithNewline) WriteMissingNewline();
}

void Diff::DiffWithFlags(const DiffFlags &f)
{
    if (!analysis || !out) return;
    const int context = f.contextLines < 0 ? 3 : f.contextLines;
    switch (f.style)
    {
    case DiffFlags::STYLE_CONTEXT:
    case DiffFlags::STYLE_UNIFIED:
        WriteHunks(f.style, context);
        break;
    case DiffFlags::STYLE_RCS:
        WriteRcs();
        break;
    case DiffFlags::STYLE_HTML:
        WriteHtml();
        break;
    case DiffFlags::STYLE_SUMMARY:
        WriteSummary();
        break;
    default:
        WriteNormal();
        break;
    }
}

void Diff::WriteNormal()
{
    for (const Snake *p = analysis->FirstSnake(); p && p->next; p = p->next)
    {
        const Gap g = GapBetween(p, p->next);
        if (!g.Deletes() && !g.Adds()) continue;
        const int a = g.deleteStart;
        const int b = g.addStart;
        const int qa = g.deleteEnd;
        const int qb = g.addEnd;
        if (!g.Adds())
        {
            // Gap ranges count from 0 and exclude their end, while the output counts from 1 and
            // includes it: deleteStart 4 and deleteEnd 7 print as "5,7". A single line prints as
            // one number.
            Printf("%d", a + 1);
            if (qa > a + 1) Printf(",%d", qa);
            Printf("d%d", b);
        }
        else if (!g.Deletes())
        {
            Printf("%da%d", a, b + 1);
            if (qb > b + 1) Printf(",%d", qb);
        }
        else
        {
            Printf("%d", a + 1);
            if (qa > a + 1) Printf(",%d", qa);
            Printf("c%d", b + 1);
            if (qb > b + 1) Printf(",%d", qb);
        }
        std::fputs(newline, out);
        WriteLines(sequenceA, g.deleteStart, g.deleteEnd, "< ");
        if (g.Deletes() && g.Adds())
        {
            std::fputs("---", out);
            std::fputs(newline, out);
        }
        WriteLines(sequenceB, g.addStart, g.addEnd, "> ");
    }
}

void Diff::WriteHunks(int style, int context)
{
    const int limit = 2 * context;
    for (const Snake *p = analysis->FirstSnake(); p && p->next;)
    {
        const Snake *q = p->next;
        // Gaps share a hunk when the run between them is no longer than both contexts together.
        // With 3 lines of context, a run of 6 joins them and a run of 7 starts a new hunk. The run
        // that closes one hunk also opens the next.
        while (q->next && q->endA - q->startA <= limit)
            q = q->next;
        if (style == DiffFlags::STYLE_CONTEXT)
            WriteContextHunk(p, q, context);
        else
            WriteUnifiedHunk(p, q, context);
        p = q;
    }
}

namespace
{

int Max(int a, int b)
{
    return a > b ? a : b;
}

int Min(int a, int b)
{
    return a < b ? a : b;
}

} // namespace

void Diff::WriteContextHunk(const Snake *p, const Snake *q, int context)
{
    const int na = sequenceA->Lines();
    const int nb = sequenceB->Lines();
    // Clamping to the file is enough to keep context out of neighbouring changes: a run between
    // two hunks is longer than twice the context, and a shorter one can stand only at the start or
    // end of the file.
    const int startA = Max(p->endA - context, 0);
    const int endA = Min(q->startA + context, na);
    const int startB = Max(p->endB - context, 0);
    const int endB = Min(q->startB + context, nb);
    bool deletes = false;
    bool adds = false;
    for (const Snake *s = p; s != q; s = s->next)
    {
        const Gap g = GapBetween(s, s->next);
        deletes = deletes || g.Deletes();
        adds = adds || g.Adds();
    }

    std::fputs("***************", out);
    std::fputs(newline, out);
    // An empty range is written as the one line number before it (0 at
    // the start of the file), as readers of this format expect.
    auto range = [this](int from, int to)
    {
        if (to > from)
            Printf("%d,%d", from + 1, to);
        else
            Printf("%d", to);
    };
    std::fputs("*** ", out);
    range(startA, endA);
    std::fputs(" ****", out);
    std::fputs(newline, out);
    if (deletes)
    {
        int position = startA;
        for (const Snake *s = p; s != q; s = s->next)
        {
            const Gap g = GapBetween(s, s->next);
            // A gap that only adds takes no lines from A. Leaving position alone lets the equal
            // lines on both sides of it come out in one later write.
            if (!g.Deletes()) continue;
            WriteLines(sequenceA, position, g.deleteStart, "  ");
            WriteLines(sequenceA, g.deleteStart, g.deleteEnd, g.Adds() ? "! " : "- ");
            position = g.deleteEnd;
        }
        WriteLines(sequenceA, position, endA, "  ");
    }
    std::fputs("--- ", out);
    range(startB, endB);
    std::fputs(" ----", out);
    std::fputs(newline, out);
    if (adds)
    {
        int position = startB;
        for (const Snake *s = p; s != q; s = s->next)
        {
            const Gap g = GapBetween(s, s->next);
            if (!g.Adds()) continue;
            WriteLines(sequenceB, position, g.addStart, "  ");
            WriteLines(sequenceB, g.addStart, g.addEnd, g.Deletes() ? "! " : "+ ");
            position = g.addEnd;
        }
        WriteLines(sequenceB, position, endB, "  ");
    }
}

void Diff::WriteUnifiedHunk(const Snake *p, const Snake *q, int context)
{
    const int na = sequenceA->Lines();
    const int nb = sequenceB->Lines();
    const int startA = Max(p->endA - context, 0);
    const int endA = Min(q->startA + context, na);
    const int startB = Max(p->endB - context, 0);
    const int endB = Min(q->startB + context, nb);
    // An empty range names the line before it (0 at the start of the
    // file); that is where the readers of this format put the insertion.
    Printf("@@ -%d,%d +%d,%d @@", endA > startA ? startA + 1 : startA, endA - startA,
           endB > startB ? startB + 1 : startB, endB - startB);
    std::fputs(newline, out);
    int position = startA;
    for (const Snake *s = p; s != q; s = s->next)
    {
        const Gap g = GapBetween(s, s->next);
        WriteLines(sequenceA, position, g.deleteStart, " ");
        WriteLines(sequenceA, g.deleteStart, g.deleteEnd, "-");
        WriteLines(sequenceB, g.addStart, g.addEnd, "+");
        position = g.deleteEnd;
    }
    WriteLines(sequenceA, position, endA, " ");
}

void Diff::WriteRcs()
{
    for (const Snake *p = analysis->FirstSnake(); p && p->next; p = p->next)
    {
        const Gap g = GapBetween(p, p->next);
        if (g.Deletes())
        {
            Printf("d%d %d", g.deleteStart + 1, g.deleteEnd - g.deleteStart);
            std::fputs(newline, out);
        }
        if (g.Adds())
        {
            Printf("a%d %d", g.deleteEnd, g.addEnd - g.addStart);
            std::fputs(newline, out);
            sequenceB->SeekLine(g.addStart);
            sequenceB->CopyLines(out, g.addStart, g.addEnd, lineEndMode);
        }
    }
}

void Diff::WriteHtml()
{
    // File text is escaped: markup in a file must not become markup of
    // the page.
    auto text = [this](Sequence *s, int from, int to)
    {
        if (from >= to) return;
        s->SeekLine(from);
        s->CopyLines(out, from, to, lineEndMode, true);
    };
    const Snake *p = analysis->FirstSnake();
    for (; p && p->next; p = p->next)
    {
        const Gap g = GapBetween(p, p->next);
        text(sequenceA, p->startA, p->endA);
        std::fputs("<font color=red>", out);
        text(sequenceA, g.deleteStart, g.deleteEnd);
        std::fputs("</font><font color=blue>", out);
        text(sequenceB, g.addStart, g.addEnd);
        std::fputs("</font>", out);
    }
    // The loop writes a snake together with the gap after it, so the last one, which has no gap,
    // is left for here.
    if (p) text(sequenceA, p->startA, p->endA);
}

void Diff::WriteSummary()
{
    int addedChunks = 0, addedLines = 0;
    int deletedChunks = 0, deletedLines = 0;
    int changedChunks = 0, changedLinesA = 0, changedLinesB = 0;
    for (const Snake *p = analysis->FirstSnake(); p && p->next; p = p->next)
    {
        const Gap g = GapBetween(p, p->next);
        // Must be tested first, since a replacement also satisfies both tests below. Three lines
        // replaced by two count as one changed chunk with 3 / 2 lines.
        if (g.Deletes() && g.Adds())
        {
            ++changedChunks;
            changedLinesA += g.deleteEnd - g.deleteStart;
            changedLinesB += g.addEnd - g.addStart;
        }
        else if (g.Adds())
        {
            ++addedChunks;
            addedLines += g.addEnd - g.addStart;
        }
        else if (g.Deletes())
        {
            ++deletedChunks;
            deletedLines += g.deleteEnd - g.deleteStart;
        }
    }
    Printf("add %d chunks %d lines\ndeleted %d chunks %d lines\nchanged %d chunks %d / %d lines\n",
           addedChunks, addedLines, deletedChunks, deletedLines, changedChunks, changedLinesA,
           changedLinesB);
}

void Diff::WriteDeletedFile(FileSys *file, Error *e)
{
    StrBuf line;
    int count = 0;
    // The header needs the line count before any line is written, so the file is read twice.
    while (file->ReadLine(&line, e) != 0 && !e->Test())
        ++count;
    if (e->Test())
    {
        // The error is dropped, so the caller gets neither output nor a failure from here.
        e->Clear();
        return;
    }
    file->Seek(0, e);
    if (e->Test())
    {
        e->Clear();
        return;
    }
    Printf("@@ -1,%d +1,0 @@\n", count);
    // Stopping at count keeps the body from exceeding the header if the file has grown since the
    // first pass.
    for (int k = 0; k < count && file->ReadLine(&line, e) != 0; ++k)
    {
        std::fputs("-", out);
        std::fwrite(line.Text(), 1, line.Length(), out);
        std::fputs("\n", out);
    }
}

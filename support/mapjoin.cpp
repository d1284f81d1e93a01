// The pattern join, the three joiners, table joins, the canonical form and
// the overlap test.
//
// The pattern join is a depth-first walk over both element strings.  In
// state 0 both patterns advance together; in state 1 a wildcard of the
// first pattern is taking text of the second, in state 2 the other way
// round.  Every wildcard first takes nothing and takes one more element of
// the other pattern on each backtrack.  Patterns beyond the wildcard limits
// (mappattern.h) join with nothing.

#include "support/mapjoin.h"

#include <algorithm>
#include <memory>

#include "support/debug.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

namespace
{

// One step of the pattern join. MATCH advances both patterns, the WILD actions open a wildcard
// with an empty span, the NEXT actions let the open wildcard take one literal, and the STAR
// actions handle two wildcards that meet. OK emits, and OK and MISS both go on to backtrack.
enum JoinAction
{
    JA_MATCH,
    JA_LHS_WILD,
    JA_RHS_WILD,
    JA_LHS_NEXT,
    JA_RHS_NEXT,
    JA_BOTH_STAR,
    JA_LHS_STAR,
    JA_RHS_STAR,
    JA_OK,
    JA_MISS
};

// Indexed by JoinAction for the trace, so the two lists must keep the same order.
const char *const actionNames[] = {"MATCH",     "LHS-WILD", "RHS-WILD", "LHS-NEXT", "RHS-NEXT",
                                   "BOTH-STAR", "LHS-STAR", "RHS-STAR", "OK",       "MISS"};

// Chooses a step from the element kinds alone; bytes are left to the caller. In state 1, a is the
// wildcard taking text and b the element on offer, and state 2 swaps the roles. An open wildcard
// can't take the end of the other pattern, and only an ellipsis takes a slash.
JoinAction Action(int state, const PatternElement &a, const PatternElement &b)
{
    if (state == 1)
    {
        switch (b.kind)
        {
        case PK_END:
            return JA_MISS;
        case PK_CHAR:
            return JA_LHS_NEXT;
        case PK_SLASH:
            return a.kind == PK_ELLIPSIS ? JA_LHS_NEXT : JA_MISS;
        default:
            return JA_LHS_STAR;
        }
    }
    if (state == 2)
    {
        switch (a.kind)
        {
        case PK_END:
            return JA_MISS;
        case PK_CHAR:
            return JA_RHS_NEXT;
        case PK_SLASH:
            return b.kind == PK_ELLIPSIS ? JA_RHS_NEXT : JA_MISS;
        default:
            return JA_RHS_STAR;
        }
    }
    if (a.IsWild()) return b.IsWild() ? JA_BOTH_STAR : JA_LHS_WILD;
    if (b.IsWild()) return JA_RHS_WILD;
    if (a.kind == PK_END) return b.kind == PK_END ? JA_OK : JA_MISS;
    return a.kind == b.kind ? JA_MATCH : JA_MISS;
}

// Byte offsets of the elements in the pattern text, for traces.
int ElementOffset(const MapPattern &p, int index)
{
    int off = 0;
    const PatternElement *e = p.Elements();
    for (int i = 0; i < index && i < p.ElementCount() - 1; ++i)
        off += e[i].kind == PK_POSITIONAL || e[i].kind == PK_ELLIPSIS ? 3 : 1;
    return off;
}

void TraceStep(const MapPattern &a, int pa, const MapPattern &b, int pb, int state, int depth,
               JoinAction act, const Joiner &j, const Joiner::Entry *stack)
{
    const int oa = ElementOffset(a, pa), ob = ElementOffset(b, pb);
    Debug::Printf("(%.*s%s%s) (%.*s%s%s) %d-> %s\n", oa, a.Text().Text(), state == 1 ? "=" : "-",
                  a.Text().Text() + oa, ob, b.Text().Text(), state == 2 ? "=" : "-",
                  b.Text().Text() + ob, depth, actionNames[act]);
    for (int i = 0; i < depth; ++i)
    {
        const WildcardSpans &s = stack[i].side == 1 ? j.spans1 : j.spans2;
        const WildcardSpans::Span &sp = s.span[stack[i].slot];
        // Clamp for printing, since a recorded span may reach past the end of J after backtracking
        // has shortened it.
        int st = sp.start < 0 ? 0 : sp.start,
            en = sp.end > static_cast<int>(j.Length()) ? j.Length() : sp.end;
        Debug::Printf("\t\t\t\t%p \"%.*s\"\n", static_cast<const void *>(&sp),
                      en > st ? en - st : 0, j.Text() + st);
    }
    StrBuf stars;
    for (unsigned i = 0; i < j.Length(); ++i)
        stars.Extend('*');
    stars.Terminate();
    Debug::Printf("\t\t\t\t%s\n", stars.Text());
}

} // namespace

void Joiner::Push(const Entry &e)
{
    // Join resets only depth, so the block stays with the joiner and is reused when one joiner
    // runs over many pairs.
    if (depth == capacity)
    {
        const int grown = capacity ? capacity * 2 : 16;
        auto bigger = std::make_unique<Entry[]>(grown);
        for (int i = 0; i < depth; ++i)
            bigger[i] = stack[i];
        stack = std::move(bigger);
        capacity = grown;
    }
    stack[depth++] = e;
}

// The first type found in the order exclusion, one-to-many, overlay decides; include is left only
// when both lines are includes. An overlay joined with a one-to-many line gives one-to-many.
int MapJoinType(int type1, int type2)
{
    if (type1 == MT_EXCLUSION || type2 == MT_EXCLUSION) return MT_EXCLUSION;
    if (type1 == MT_ONETOMANY || type2 == MT_ONETOMANY) return MT_ONETOMANY;
    if (type1 == MT_OVERLAY || type2 == MT_OVERLAY) return MT_OVERLAY;
    return MT_INCLUDE;
}

// Results reach the caller only through j.Emit. badJoin is set here but never cleared, so a caller
// that reuses a joiner after a join gave up has to reset it. Example: "a*c" with "ab*" leaves
// "b%%1c" in J, where the first star stands for "b%%1" and the second for "%%1c"; either pattern
// then expands to "ab%%1c".
void MapPattern::Join(const MapPattern &first, const MapPattern &second, Joiner &j)
{
    j.Clear();
    j.Terminate();
    j.depth = 0;
    // An unusable pattern may carry wildcard number 255, which has no span slot, so it must be
    // turned away before a span is written.
    if (!first.usable || !second.usable) return;

    const PatternElement *a = first.elements, *b = second.elements;
    const int maxWild = Tunables::Get(T_MAP_MAXWILD);
    const bool trace = Tunables::Get(DT_MAP) >= 4;
    if (trace) Debug::Printf("--- '%s','%s' ----\n", first.text.Text(), second.text.Text());

    // Neither pattern has a wildcard among the first d elements, so these must agree one by one. A
    // difference ends the join before the walk, which then starts at d.
    const int d = first.fixedLen < second.fixedLen ? first.fixedLen : second.fixedLen;
    for (int i = d - 1; i >= 0; --i)
        if (!a[i].Equal(b[i].c)) return;

    int pa = d, pb = d, state = 0, n = 0;
    // The entry popped last. It is used only in states 1 and 2, which are entered only by popping,
    // and its span is the one the NEXT and STAR steps lengthen.
    Joiner::Entry cur{};
    auto span = [&j](const Joiner::Entry &e) -> WildcardSpans::Span &
    { return (e.side == 1 ? j.spans1 : j.spans2).span[e.slot]; };
    auto length = [&j]() { return static_cast<int>(j.Length()); };
    // Appends the wildcard that two meeting wildcards become.  Generated
    // numbers run 1 to 9, then 0, so ten of them stay single digits.
    auto generate = [&](const PatternElement &w, const PatternElement &v)
    {
        // Only two ellipses can share text with slashes in it; any other pair is confined to one
        // path component, so it becomes a numbered wildcard.
        if (w.kind == PK_ELLIPSIS && v.kind == PK_ELLIPSIS)
        {
            j.Append("...");
            return;
        }
        ++n;
        char text[3] = {'%', '%', static_cast<char>('0' + n % 10)};
        j.Append(text, 3);
    };

    long steps = 0;
    for (;;)
    {
        // The count covers the whole walk with all its backtracking. Lines emitted before the
        // limit is reached stay in the result, and badJoin tells the caller that the set is
        // incomplete.
        if (++steps > stepLimit)
        {
            j.badJoin = 1;
            return;
        }
        JoinAction act = Action(state, a[pa], b[pb]);
        // Action has compared only the kinds. The bytes of two literals are compared here, by the
        // case rule of the first pattern.
        if (act == JA_MATCH && !a[pa].Equal(b[pb].c)) act = JA_MISS;
        if (trace) TraceStep(first, pa, second, pb, state, j.depth, act, j, j.stack.get());

        switch (act)
        {
        case JA_MATCH:
            ++pa;
            ++pb;
            state = 0;
            break;
        case JA_LHS_WILD:
            // The span starts empty at the end of J, and the walk goes on behind the wildcard as
            // if it took nothing. The pushed entry, in state 1, comes back later to let it take
            // text.
            j.spans1.span[a[pa].number] = {length(), length()};
            j.Push({pa, pb, 1, a[pa].number, 1, n});
            ++pa;
            state = 0;
            break;
        case JA_RHS_WILD:
            j.spans2.span[b[pb].number] = {length(), length()};
            j.Push({pa, pb, 2, b[pb].number, 2, n});
            ++pb;
            state = 0;
            break;
        case JA_LHS_NEXT:
            j.Extend(static_cast<char>(b[pb].c));
            j.Terminate();
            ++pb;
            span(cur).end = length();
            cur.b = pb;
            // Normally the wildcard now tries to end here, and cur is pushed so that it can take
            // more later. When the next element of b is a wildcard nothing is pushed and state
            // stays 1: the LHS_STAR step follows, and its branches include the one where this
            // wildcard ends.
            if (Action(1, a[pa], b[pb]) != JA_LHS_STAR)
            {
                ++pa;
                j.Push(cur);
                state = 0;
            }
            break;
        case JA_RHS_NEXT:
            j.Extend(static_cast<char>(a[pa].c));
            j.Terminate();
            ++pa;
            span(cur).end = length();
            cur.a = pa;
            if (Action(2, a[pa], b[pb]) != JA_RHS_STAR)
            {
                ++pb;
                j.Push(cur);
                state = 0;
            }
            break;
        case JA_BOTH_STAR:
        {
            // Both wildcards stand for the same generated text. Three continuations follow: both
            // end here, which is tried first; then the second pattern's wildcard goes on taking
            // text of the first; then the reverse. Each pushed entry already points past the
            // wildcard that has ended.
            const int start = length();
            generate(a[pa], b[pb]);
            j.spans1.span[a[pa].number] = {start, length()};
            j.spans2.span[b[pb].number] = {start, length()};
            j.Push({pa, pb + 1, 1, a[pa].number, 1, n});
            j.Push({pa + 1, pb, 2, b[pb].number, 2, n});
            ++pa;
            ++pb;
            state = 0;
            break;
        }
        case JA_LHS_STAR:
        {
            // The open wildcard of the first pattern has reached one of the second. The new span
            // starts at the present end of J, while the open span keeps its earlier start, so the
            // two overlap only in the generated text.
            WildcardSpans::Span &v = j.spans2.span[b[pb].number];
            v.start = length();
            generate(a[pa], b[pb]);
            span(cur).end = length();
            v.end = length();
            j.Push({pa, pb + 1, 1, a[pa].number, 1, n});
            j.Push({pa + 1, pb, 2, b[pb].number, 2, n});
            ++pa;
            ++pb;
            state = 0;
            break;
        }
        case JA_RHS_STAR:
        {
            WildcardSpans::Span &w = j.spans1.span[a[pa].number];
            w.start = length();
            generate(a[pa], b[pb]);
            w.end = length();
            span(cur).end = length();
            // Pushed in the opposite order from LHS_STAR, so in both cases the newly met wildcard
            // goes on before the one that was already open. This order decides the order of the
            // Emit calls.
            j.Push({pa + 1, pb, 2, b[pb].number, 2, n});
            j.Push({pa, pb + 1, 1, a[pa].number, 1, n});
            ++pa;
            ++pb;
            state = 0;
            break;
        }
        case JA_OK:
            // Checked only for a complete join, so a branch that generates too many wildcards and
            // then misses does no harm.
            if (n > maxWild)
            {
                j.badJoin = 1;
                return;
            }
            j.Emit();
            // An emission is charged emitCost extra steps, so a join with many results reaches the
            // limit sooner than one that only misses.
            steps += emitCost;
            [[fallthrough]];
        case JA_MISS:
        {
            // An empty stack means that every branch has been tried. This is the normal end of the
            // walk, whether or not anything was emitted.
            if (j.depth == 0) return;
            cur = j.stack[--j.depth];
            pa = cur.a;
            pb = cur.b;
            state = cur.state;
            // Restoring n lets the next branch reuse the numbers that the abandoned one had
            // generated.
            n = cur.n;
            // Back to where this wildcard's span ended (within J: a
            // repeated positional number shares its slot).
            int cut = span(cur).end;
            if (cut < 0) cut = 0;
            if (cut < length()) j.SetLength(static_cast<unsigned>(cut));
            j.Terminate();
            break;
        }
        }
    }
}

// Both sides of line1 are expanded from spans1, so a wildcard on the right takes the text of the
// left one with the same number. line2 contributes only its type.
void MapJoiner::Emit()
{
    line1->left.Expand(*this, newLeft, spans1);
    line1->right.Expand(*this, newRight, spans1);
    result->InsertNoDups(newLeft, newRight, MapJoinType(line1->type, line2->type));
}

// The two joined sides drop out, and each remaining side is expanded with the spans of its own
// line. Joining the right of "a* b*" with the left of "bx* cx*" leaves "x%%1" in J and gives the
// line "ax%%1 cx%%1".
void MapJoiner2::Emit()
{
    line1->Side(1 - dir1).Expand(*this, newLeft, spans1);
    line2->Side(1 - dir2).Expand(*this, newRight, spans2);
    result->InsertNoDups(newLeft, newRight, MapJoinType(line1->type, line2->type));
}

// Here line1 is the lower line, which Disambiguate passes as the second pattern, hence spans2. The
// result excludes just the part of that line which the higher one overlaps.
void MapDisambiguate::Emit()
{
    line1->left.Expand(*this, newLeft, spans2);
    line1->right.Expand(*this, newRight, spans2);
    result->InsertNoDups(newLeft, newRight, MT_EXCLUSION);
}

MapLineTable *MapLineTable::Join(int dir1, MapLineTable *other, int dir2, const ErrorId *reason)
{
    // Reduced to 0 or 1 because the joiner finds the opposite side as 1 - dir.
    dir1 = dir1 ? 1 : 0;
    dir2 = dir2 ? 1 : 0;
    // The caller owns it once it is returned.
    auto r = std::make_unique<MapLineTable>();
    if (caseMode == 0 || caseMode == 1) r->SetCaseMode(caseMode);
    const bool trace = Tunables::Get(DT_MAP) >= 3;
    if (trace)
    {
        Dump(dir1 ? "rhs" : "lhs", 0);
        other->Dump(dir2 ? "rhs" : "lhs", 0);
    }

    // Inputs of 10 and 20 lines allow 30 plus T_MAP_JOINMAX1 lines, unless T_MAP_JOINMAX2 is
    // lower. The sum is taken in 64 bits so that it can't overflow before it is capped.
    int64_t limit = static_cast<int64_t>(count) + other->count + Tunables::Get(T_MAP_JOINMAX1);
    if (limit > Tunables::Get(T_MAP_JOINMAX2)) limit = Tunables::Get(T_MAP_JOINMAX2);

    MapJoiner2 joiner;
    joiner.result = r.get();
    joiner.dir1 = dir1;
    joiner.dir2 = dir2;
    // The partner search compares fixed prefixes by other's case rule; it
    // may only narrow the pairs when both tables fold alike.
    const bool narrow = caseMode == other->caseMode;
    std::unique_ptr<MapLine *[]> partners;
    // The line limit is tested only between lines of this table, so the count may pass it while
    // one line meets its partners; the test after the loop catches that.
    for (MapLine *l1 = lines; l1 && r->count < limit && !joiner.badJoin; l1 = l1->next)
    {
        int n = 0;
        if (narrow)
        {
            MapLine **found = nullptr;
            n = other->Partners(dir2, l1->Side(dir1), found);
            // The array now belongs to partners, which releases it with delete[]; the lines it
            // points to still belong to other.
            partners.reset(found);
            if (trace)
                for (int i = 0; i < n; ++i)
                    Debug::Printf("cmp %d %s %s\n", 0, l1->Side(dir1).Text().Text(),
                                  partners[i]->Side(dir2).Text().Text());
        }
        else
        {
            partners = std::make_unique<MapLine *[]>(other->count > 0 ? other->count : 1);
            for (MapLine *l2 = other->lines; l2; l2 = l2->next)
                partners[n++] = l2;
        }
        joiner.line1 = l1;
        for (int i = 0; i < n && !joiner.badJoin; ++i)
        {
            joiner.line2 = partners[i];
            MapPattern::Join(l1->Side(dir1), partners[i]->Side(dir2), joiner);
        }
        partners.reset();
    }

    if (joiner.badJoin)
    {
        // A part of a join is no join: keep none of the lines emitted.
        r->Clear();
        r->joinError = 1;
        r->emptyReason = &MsgDb::ExcessiveCombinationsWildcardPathMaps;
    }
    else
    {
        r->Reverse();
        // The reasons are tried in order: too many lines, then an input that was empty for a
        // reason of its own, and last the caller's reason if the result has no maps.
        if (r->count >= limit)
        {
            r->Clear();
            r->emptyReason = &MsgDb::ExcessiveCombinationsWildcardPathMaps;
        }
        else if (!hasMaps && emptyReason)
            r->emptyReason = emptyReason;
        else if (!other->hasMaps && other->emptyReason)
            r->emptyReason = other->emptyReason;
        else if (!r->hasMaps && reason)
            r->emptyReason = reason;
    }
    if (trace) r->Dump("map joined", 0);
    return r.release();
}

// Rewrites the table so that overlaps are spelled out as exclusions. With "ax* c*" above "a* b*",
// the lower line gets the exclusion "ax%%1 bx%%1" placed before it.
void MapLineTable::Disambiguate(int lookbackLines)
{
    auto n = std::make_unique<MapLineTable>();
    n->lookback = lookbackLines;
    n->caseMode = caseMode;
    MapDisambiguate joiner;
    joiner.result = n.get();
    for (MapLine *low = lines; low; low = low->next)
    {
        // Exclusions are not copied as they stand. They still act as high lines below, where they
        // are cut out of each lower line they overlap.
        if (low->type == MT_EXCLUSION) continue;
        for (MapLine *high = lines; high != low; high = high->next)
        {
            if (high->type == MT_OVERLAY) continue;
            joiner.line1 = low;
            joiner.line2 = high;
            // A one-to-many line adds a mapping without taking the left
            // side away from older lines: only the right sides are joined.
            if (high->type != MT_ONETOMANY) MapPattern::Join(high->left, low->left, joiner);
            joiner.badJoin = 0;
            MapPattern::Join(high->right, low->right, joiner);
            joiner.badJoin = 0;
        }
        // The line goes in after the exclusions cut from it. That order matters, since a line is
        // restricted only by those above it.
        n->Insert(low->left.Text(), low->right.Text(), low->type);
    }
    n->Reverse();
    // This table is emptied before it is refilled, so n must live until InsertTable returns.
    Clear();
    InsertTable(*n, true);
}

// Joins a one-line table holding the pattern with each line in turn and looks at what was emitted.
// The type of each line passes through MapJoinType, so an overlap with an exclusion enters r as an
// exclusion.
bool MapLineTable::Overlaps(int dir, const StrPtr &pattern)
{
    MapLineTable t;
    t.Insert(pattern, StrRef(""), MT_INCLUDE);
    MapLineTable r;
    MapJoiner joiner;
    joiner.result = &r;
    joiner.line1 = t.lines;
    for (MapLine *l2 = lines; l2 && !joiner.badJoin; l2 = l2->next)
    {
        joiner.line2 = l2;
        MapPattern::Join(t.lines->left, l2->Side(dir ? 1 : 0), joiner);
    }
    return r.hasMaps != 0;
}

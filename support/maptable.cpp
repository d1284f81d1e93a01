// Map lines, the table operations and translation through a per-side index.
//
// The index of a side sorts the lines by the fixed prefix of that side's
// pattern (the bytes before the first wildcard) and groups equal prefixes.
// Each group knows the longest other group whose prefix is a prefix of its
// own, so the groups that can match a path are found with one binary search
// and a walk up that chain, and only their lines are matched.

#include "support/maptable.h"

#include <algorithm>

#include "support/debug.h"
#include "support/errorid.h"
#include "support/tunables.h"

char MapLine::TypeLetter() const
{
    switch (type)
    {
    case MT_EXCLUSION:
        return '-';
    case MT_OVERLAY:
        return '+';
    case MT_ONETOMANY:
        return '&';
    default:
        return ' ';
    }
}

// ---------------------------------------------------------------------------
// The index of one side.

class MapSideIndex
{
public:
    MapSideIndex(MapLine *list, int count, int dir);
    ~MapSideIndex()
    {
        delete[] sorted;
        delete[] groups;
        delete[] scratch;
    }

    // Fill out (room for every line) and answer how many: Candidates the
    // lines whose fixed prefix is a prefix of the path, each group newest
    // first; Partners the lines whose fixed prefix agrees with pattern's up
    // to the shorter of the two.
    int Candidates(const StrPtr &path, MapLine **out) const;
    int Partners(const MapPattern &pattern, MapLine **out) const;

    struct Group
    {
        const MapPattern *key;
        int keyLen;
        int parent;
        int first;
        int count;
    };

    MapLine **sorted = nullptr;
    MapLine **scratch = nullptr; // the candidates of one translation
    Group *groups = nullptr;
    int lineCount = 0;
    int groupCount = 0;
    int dir = 0;

private:
    // Key of group g against the first len bytes of text, ordering rule.
    int CompareKey(int g, const unsigned char *text, int len, int *common) const;
    // The last group whose key sorts at or before text, or -1.
    int Floor(const unsigned char *text, int len, int *common) const;
};

MapSideIndex::MapSideIndex(MapLine *list, int count, int side) : lineCount(count), dir(side)
{
    sorted = new MapLine *[count > 0 ? count : 1];
    scratch = new MapLine *[count > 0 ? count : 1];
    int n = 0;
    for (MapLine *l = list; l && n < count; l = l->next)
        sorted[n++] = l;
    lineCount = n;
    std::sort(sorted, sorted + n,
              [side](const MapLine *a, const MapLine *b)
              {
                  const int d = a->Side(side).CompareFixed(b->Side(side));
                  return d != 0 ? d < 0 : a->sequence > b->sequence;
              });

    groups = new Group[n > 0 ? n : 1];
    int *chain = new int[n > 0 ? n : 1];
    int depth = 0;
    for (int i = 0; i < n;)
    {
        const MapPattern &key = sorted[i]->Side(side);
        int j = i + 1;
        while (j < n && sorted[j]->Side(side).CompareFixed(key) == 0)
            ++j;
        Group &g = groups[groupCount];
        g = {&key, key.FixedLen(), -1, i, j - i};
        // The chain holds the previous group and its prefixes; drop those
        // that are not prefixes of this one.
        while (depth > 0)
        {
            const Group &top = groups[chain[depth - 1]];
            int k = 0;
            const PatternElement *a = top.key->Elements(), *b = key.Elements();
            if (top.keyLen <= g.keyLen)
                while (k < top.keyLen && a[k].Order(b[k].c) == 0)
                    ++k;
            if (top.keyLen <= g.keyLen && k == top.keyLen) break;
            --depth;
        }
        g.parent = depth > 0 ? chain[depth - 1] : -1;
        chain[depth++] = groupCount;
        ++groupCount;
        i = j;
    }
    delete[] chain;
}

int MapSideIndex::CompareKey(int g, const unsigned char *text, int len, int *common) const
{
    const Group &gr = groups[g];
    const PatternElement *e = gr.key->Elements();
    const int n = gr.keyLen < len ? gr.keyLen : len;
    for (int i = 0; i < n; ++i)
    {
        const int d = e[i].Order(text[i]);
        if (d != 0)
        {
            *common = i;
            return d;
        }
    }
    *common = n;
    return gr.keyLen <= len ? (gr.keyLen == len ? 0 : -1) : 1;
}

int MapSideIndex::Floor(const unsigned char *text, int len, int *common) const
{
    int lo = 0, hi = groupCount - 1, found = -1;
    while (lo <= hi)
    {
        const int mid = lo + (hi - lo) / 2;
        int c;
        if (CompareKey(mid, text, len, &c) <= 0)
        {
            found = mid;
            lo = mid + 1;
        }
        else
        {
            hi = mid - 1;
        }
    }
    *common = 0;
    if (found >= 0) CompareKey(found, text, len, common);
    return found;
}

int MapSideIndex::Candidates(const StrPtr &path, MapLine **out) const
{
    int common;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(path.Text());
    int n = 0;
    for (int g = Floor(p, static_cast<int>(path.Length()), &common); g >= 0; g = groups[g].parent)
    {
        if (groups[g].keyLen > common) continue;
        for (int i = 0; i < groups[g].count; ++i)
            out[n++] = sorted[groups[g].first + i];
    }
    return n;
}

int MapSideIndex::Partners(const MapPattern &pattern, MapLine **out) const
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(pattern.Text().Text());
    const int f = pattern.FixedLen();
    int common;
    int n = 0;
    const int floor = Floor(p, f, &common);
    // Groups whose prefix is a prefix of the pattern's...
    for (int g = floor; g >= 0; g = groups[g].parent)
        if (groups[g].keyLen <= common)
            for (int i = 0; i < groups[g].count; ++i)
                out[n++] = sorted[groups[g].first + i];
    // ...and those that extend it, which follow the floor.
    for (int g = floor + 1; g < groupCount; ++g)
    {
        int c;
        CompareKey(g, p, f, &c);
        if (c < f || groups[g].keyLen <= f) break;
        for (int i = 0; i < groups[g].count; ++i)
            out[n++] = sorted[groups[g].first + i];
    }
    return n;
}

// ---------------------------------------------------------------------------
// The table.

MapLineTable::~MapLineTable()
{
    Clear();
}

void MapLineTable::DropIndexes()
{
    delete index[0];
    delete index[1];
    index[0] = index[1] = nullptr;
    delete[] bySequence;
    bySequence = nullptr;
}

void MapLineTable::Add(MapLine *line)
{
    line->sequence = count;
    line->next = lines;
    lines = line;
    ++count;
    if (caseMode == 0 || caseMode == 1)
    {
        line->left.SetCaseMode(caseMode);
        line->right.SetCaseMode(caseMode);
    }
    if (line->type != MT_EXCLUSION) hasMaps = 1;
    if (line->type == MT_ONETOMANY) hasAnds = 1;
    DropIndexes();
}

void MapLineTable::Insert(const StrPtr &left, const StrPtr &right, int type)
{
    MapLine *line = new MapLine;
    line->type = type;
    line->left.Set(left);
    line->right.Set(right);
    Add(line);
}

void MapLineTable::InsertNoDups(const StrPtr &left, const StrPtr &right, int type)
{
    MapLine *line = new MapLine;
    line->type = type;
    line->left.Set(left);
    line->right.Set(right);
    if (caseMode == 0 || caseMode == 1)
    {
        line->left.SetCaseMode(caseMode);
        line->right.SetCaseMode(caseMode);
    }
    int examined = 0;
    for (MapLine *l = lines; l && examined < lookback; l = l->next, ++examined)
    {
        bool duplicate;
        if (type == MT_OVERLAY || l->type == MT_OVERLAY)
            duplicate =
                l->left.Text() == line->left.Text() && l->right.Text() == line->right.Text();
        else
            duplicate = l->left.Covers(line->left) && l->right.Covers(line->right);
        if (duplicate)
        {
            delete line;
            return;
        }
    }
    Add(line);
}

void MapLineTable::Clear()
{
    while (lines)
    {
        MapLine *next = lines->next;
        delete lines;
        lines = next;
    }
    count = 0;
    hasMaps = 0;
    hasAnds = 0;
    DropIndexes();
}

void MapLineTable::Reverse()
{
    if (!lines) return;
    const int top = lines->sequence;
    MapLine *reversed = nullptr;
    while (lines)
    {
        MapLine *next = lines->next;
        lines->next = reversed;
        lines->sequence = top - lines->sequence;
        reversed = lines;
        lines = next;
    }
    lines = reversed;
    DropIndexes();
}

void MapLineTable::InsertTable(const MapLineTable &source, bool forward)
{
    for (MapLine *l = source.lines; l; l = l->next)
        Insert(forward ? l->left.Text() : l->right.Text(),
               forward ? l->right.Text() : l->left.Text(), l->type);
    Reverse();
}

void MapLineTable::SetCaseMode(int mode)
{
    if (mode != 0 && mode != 1) return;
    caseMode = mode;
    for (MapLine *l = lines; l; l = l->next)
    {
        l->left.SetCaseMode(mode);
        l->right.SetCaseMode(mode);
    }
    DropIndexes();
}

MapLine *MapLineTable::Line(int i)
{
    if (i < 0 || i >= count) return nullptr;
    if (!bySequence)
    {
        bySequence = new MapLine *[count];
        for (int k = 0; k < count; ++k)
            bySequence[k] = nullptr;
        for (MapLine *l = lines; l; l = l->next)
            if (l->sequence >= 0 && l->sequence < count) bySequence[l->sequence] = l;
    }
    return bySequence[i];
}

MapSideIndex *MapLineTable::BuildIndex(int dir)
{
    if (!index[dir]) index[dir] = new MapSideIndex(lines, count, dir);
    return index[dir];
}

MapLine *MapLineTable::Translate(int dir, const StrPtr &from, StrBuf &to)
{
    dir = dir ? 1 : 0;
    if (!count) return nullptr;
    MapSideIndex *ix = BuildIndex(dir);
    MapLine **candidates = ix->scratch;
    const int n = ix->Candidates(from, candidates);
    WildcardSpans spans;
    MapLine *answer = nullptr;

    if (!hasAnds)
    {
        // Each group's lines come newest first: the first match of a group
        // is its best, and older lines than the best so far need no look.
        for (int i = 0; i < n; ++i)
        {
            MapLine *l = candidates[i];
            if (answer && l->sequence <= answer->sequence) continue;
            if (l->Side(dir).Match(from, spans)) answer = l;
        }
    }
    else
    {
        int m = 0;
        for (int i = 0; i < n; ++i)
            if (candidates[i]->Side(dir).Match(from, spans)) candidates[m++] = candidates[i];
        std::sort(candidates, candidates + m,
                  [](const MapLine *a, const MapLine *b) { return a->sequence > b->sequence; });
        if (m > 0)
        {
            answer = candidates[0];
            if (answer->type == MT_ONETOMANY)
            {
                int k = 1;
                while (k < m && candidates[k]->type == MT_ONETOMANY)
                    ++k;
                if (k < m && candidates[k]->type != MT_EXCLUSION) answer = candidates[k];
            }
        }
    }

    if (!answer || answer->type == MT_EXCLUSION) return nullptr;
    answer->Side(dir).Match(from, spans);
    answer->Side(1 - dir).Expand(from, to, spans);
    if (Tunables::Get(DT_MAP) >= 5)
        Debug::Printf("MapTrans: %s (%d) -> %s\n", from.Text(), answer->sequence, to.Text());
    return answer;
}

int MapLineTable::Partners(int dir, const MapPattern &pattern, MapLine **&out)
{
    MapSideIndex *ix = BuildIndex(dir ? 1 : 0);
    out = new MapLine *[ix->lineCount > 0 ? ix->lineCount : 1];
    int n = ix->Partners(pattern, out);
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (pattern.TailsAgree(out[i]->Side(dir))) out[m++] = out[i];
    std::sort(out, out + m,
              [](const MapLine *a, const MapLine *b) { return a->sequence > b->sequence; });
    return m;
}

void MapLineTable::Dump(const char *name, int publicOrder)
{
    Debug::Printf("map %s: %d items, joinError %d, emptyReason %d\n", name, count, joinError,
                  emptyReason ? (emptyReason->code & 0x3FF) : 0);
    if (publicOrder)
    {
        for (int i = 0; i < count; ++i)
            if (MapLine *l = Line(i))
                Debug::Printf("\t%c %s -> %s\n", l->TypeLetter(), l->left.Text().Text(),
                              l->right.Text().Text());
    }
    else
    {
        for (MapLine *l = lines; l; l = l->next)
            Debug::Printf("\t%c %s -> %s\n", l->TypeLetter(), l->left.Text().Text(),
                          l->right.Text().Text());
    }
}

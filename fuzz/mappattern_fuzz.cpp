// Fuzz target for view-map patterns, which come from the server: parsing,
// matching, expansion, covering, pattern joins, translation and the
// canonical form must stay within their buffers for any bytes.  One
// property is checked on the way: a path a pattern matches expands through
// the same pattern back to itself (when no positional number repeats).
//
// Input: pattern A, "\n", pattern B, "\n", path.  Lengths are capped since
// the backtracking is exponential in the wildcards by design.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/mapjoin.h"
#include "support/viewmap.h"

namespace
{

class CountingJoiner : public Joiner
{
public:
    void Emit() override { ++emits; }
    int emits = 0;
};

bool RepeatsPositional(const MapPattern &p)
{
    int seen[10] = {};
    for (const PatternElement *e = p.Elements(); e->kind != PK_END; ++e)
        if (e->kind == PK_POSITIONAL && seen[e->number]++) return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 160) return 0;
    std::string in(reinterpret_cast<const char *>(data), size);
    std::string parts[3];
    for (int i = 0, at = 0; i < 3; ++i)
    {
        size_t nl = i < 2 ? in.find('\n', at) : std::string::npos;
        parts[i] = in.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (nl == std::string::npos) break;
        at = static_cast<int>(nl) + 1;
    }
    if (parts[0].size() > 48 || parts[1].size() > 48 || parts[2].size() > 64) return 0;
    // Every client case mode; the round trip holds where matching is exact.
    StrPtr::caseMode = static_cast<int>(size % 3);

    MapPattern a, b;
    a.Set(StrRef(parts[0].data(), static_cast<unsigned>(parts[0].size())));
    b.Set(StrRef(parts[1].data(), static_cast<unsigned>(parts[1].size())));
    const StrRef path(parts[2].c_str(), static_cast<unsigned>(parts[2].size()));

    WildcardSpans spans;
    StrBuf out;
    if (a.Match(path, spans))
    {
        a.Expand(path, out, spans);
        if (StrPtr::caseMode != 1 && !RepeatsPositional(a) && !(out == path)) abort();
        b.Expand(path, out, spans);
    }
    int pos = 0;
    a.MatchHead(path, pos);
    if (pos < 0 || pos > a.FixedLen()) abort();
    a.Covers(b);
    b.Covers(a);
    a.TailsAgree(b);

    CountingJoiner j;
    MapPattern::Join(a, b, j);

    ViewMap map;
    map.Insert(a.Text(), b.Text(), 0);
    map.Insert(b.Text(), a.Text(), static_cast<int>(size % 4));
    map.Insert(path, a.Text(), 1);
    map.Translate(path, out, 0);
    map.Translate(path, out, 1);
    for (int i = 0; i < map.Count(); ++i)
        map.GetLeft(i);
    return 0;
}

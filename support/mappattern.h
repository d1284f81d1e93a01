// One side of a view-map line: a path pattern parsed into elements.
//
// Patterns hold literal bytes, "/" and three wildcards: "%%d" (a positional
// wildcard numbered by its digit) and "*" match within one path component,
// "..." matches across components.  A pattern is parsed once, when its line
// is inserted; matching a path fills WildcardSpans, which Expand then uses to
// write the same text into the other side of the line.  Joins of patterns
// (mapjoin.h) build on the same elements.
//
// Patterns come from the server and are not bounded, but wildcard numbers
// have 30 span slots (ten of each kind) and one match keeps at most 20
// wildcards on its backtracking stack.  A pattern that needs more is parsed
// as unusable: it never matches, covers nothing and joins with nothing.
// Work is bounded too (stepLimit).

#pragma once

#include "support/strbuf.h"

class Joiner;

// What each wildcard of a pattern matched, by wildcard number: positional
// 0-9, star 10 + k, ellipsis 20 + k.  Offsets into the matched text.
struct WildcardSpans
{
    // Not "slots": the framework includes this header after Qt, whose macro
    // that is.
    static const int slotCount = 30;
    struct Span
    {
        int start;
        int end;
    } span[slotCount];

    void Reset()
    {
        for (Span &s : span)
            s = {0, 0};
    }
};

enum PatternKind
{
    PK_END = 0,
    PK_CHAR = 1,
    PK_SLASH = 2,
    PK_POSITIONAL = 3,
    PK_STAR = 4,
    PK_ELLIPSIS = 5
};

struct PatternElement
{
    unsigned char c;      // the byte; for a wildcard the first byte of its form
    unsigned char number; // wildcard number (span slot)
    int kind;             // PatternKind
    int caseMode;         // -1 follow StrPtr::caseMode, 0 exact, 1 folded

    bool IsWild() const { return kind >= PK_POSITIONAL; }
    // Character equality and ordering under this element's case rule.
    bool Equal(unsigned char other) const;
    int Order(unsigned char other) const; // c minus other, folded or not
};

class MapPattern
{
public:
    // Limits of what a usable pattern may hold.
    static const int maxPerKind = 10;
    static const int maxWildcards = 20;
    // Steps one match, covers test or pattern join may take: backtracking
    // over many wildcards is exponential, and a server's patterns must not
    // stall the client.  A match or covers test that runs out answers no;
    // a join that runs out stops as at the wildcard limit.  A covers test
    // that gives up only lets a duplicate line in.
    // An emitted overlap counts as emitCost steps (its insertion runs covers
    // tests), so one pattern join emits at most stepLimit / emitCost lines.
    static const long stepLimit = 1L << 20;
    static const long coversStepLimit = 1L << 14;
    static const long emitCost = 1L << 14;

    MapPattern() { Set(StrRef("")); }
    MapPattern(const MapPattern &other) { *this = other; }
    MapPattern &operator=(const MapPattern &other);
    ~MapPattern() { delete[] elements; }

    // Parses text; the case mode of the elements is the pattern's.
    void Set(const StrPtr &text);
    void SetCaseMode(int mode);

    const StrBuf &Text() const { return text; }
    const PatternElement *Elements() const { return elements; }
    const PatternElement *Tail() const { return elements + tail; }
    const PatternElement *End() const { return elements + end; }
    int ElementCount() const { return end + 1; }
    int FixedLen() const { return fixedLen; }
    int IsWild() const { return isWild; }
    int WildCount() const { return wildCount; }
    int CaseMode() const { return caseMode; }
    // False for a pattern beyond the wildcard limits (it never matches).
    bool Usable() const { return usable; }

    // Whether path (length bytes, NUL after them) matches; spans receive
    // what each wildcard took (slots of absent wildcards read empty).
    bool Match(const StrPtr &path, WildcardSpans &spans) const;
    // Compares the fixed prefix with path from pos on (ordering rule),
    // advancing pos over equal bytes: path byte minus pattern byte at the
    // first difference, -1 when the path ends first, else 0.
    int MatchHead(const StrPtr &path, int &pos) const;
    // to = this pattern with each wildcard replaced by from's bytes in the
    // span of its number (clamped to from).
    void Expand(const StrPtr &from, StrBuf &to, const WildcardSpans &spans) const;
    // Whether every text this pattern's elements can stand for includes
    // other's, element for element (duplicate check of joins).
    bool Covers(const MapPattern &other) const;
    // Whether the trailing literal runs of both patterns agree where they
    // overlap (ordering rule), a cheap pre-check before a join.
    bool TailsAgree(const MapPattern &other) const;

    // Orders two patterns by their fixed prefixes (ordering rule); a prefix
    // that ends first sorts first.
    int CompareFixed(const MapPattern &other) const;

    // Every overlap of first and second, reported to joiner (mapjoin.cpp).
    static void Join(const MapPattern &first, const MapPattern &second, Joiner &joiner);

private:
    StrBuf text;
    PatternElement *elements = nullptr;
    int tail = 0;
    int end = 0;
    int fixedLen = 0;
    int isWild = 0;
    int wildCount = 0;
    int caseMode = -1;
    bool usable = true;
};

// Joins of view-map patterns and the joiners that turn overlaps into lines.
//
// MapPattern::Join finds every way in which the texts one pattern matches
// can also be matched by another, depth first, and calls Emit for each.
// The joined text J (this StrBuf) holds only what the wildcards took, and
// the two span tables say which part of J each wildcard of either pattern
// stands for.  Where two wildcards meet, J holds a generated wildcard: "..."
// when both are ellipses, else "%%1", "%%2" ... in the order generated.
//
// The joiners: MapJoiner restricts the first line to the overlap (overlap
// test), MapJoiner2 composes two maps, MapDisambiguate makes the exclusions
// of the canonical form.

#pragma once

#include <memory>

#include "support/maptable.h"

class Joiner : public StrBuf
{
public:
    Joiner() = default;
    Joiner(const Joiner &) = delete;
    Joiner &operator=(const Joiner &) = delete;
    virtual ~Joiner() = default;
    virtual void Emit() = 0;

    int badJoin = 0;
    WildcardSpans spans1{};
    WildcardSpans spans2{};

    // The backtracking stack of the pattern join.
    struct Entry
    {
        int a;    // position in the first pattern
        int b;    // position in the second
        int side; // 1: the span is in spans1, 2: in spans2
        int slot; // its wildcard number
        int state;
        int n; // generated wildcards so far
    };

private:
    friend class MapPattern;
    std::unique_ptr<Entry[]> stack;
    int depth = 0;
    int capacity = 0;

    void Push(const Entry &e);
};

// The type of a joined line from the types of its two source lines.
int MapJoinType(int type1, int type2);

class MapJoiner : public Joiner
{
public:
    void Emit() override;

    MapLineTable *result = nullptr;
    MapLine *line1 = nullptr;
    MapLine *line2 = nullptr;
    StrBuf newLeft;
    StrBuf newRight;
    int dir1 = 0;
    int dir2 = 0;
};

class MapJoiner2 : public MapJoiner
{
public:
    void Emit() override;
};

class MapDisambiguate : public MapJoiner
{
public:
    void Emit() override;
};

// The lines of a view map and the table that holds them.
//
// A MapLineTable is an ordered list of lines, each a left and a right
// pattern with a type; a later line takes precedence over an earlier one.
// Translate maps a path from one side to the other through the line of
// highest precedence that matches it (with the one-to-many rule).  Each side
// has a search index over the fixed prefixes of its patterns, built on the
// first translation and dropped by every change, so a long view is not
// scanned line by line.  Joins, the canonical form and the overlap test are
// in mapjoin.cpp; ViewMap (viewmap.h) is the public face.

#pragma once

#include "support/mappattern.h"

struct ErrorId;

enum MapType
{
    MT_INCLUDE = 0,
    MT_EXCLUSION = 1,
    MT_OVERLAY = 2,
    MT_ONETOMANY = 5
};

class MapLine
{
public:
    MapLine *next = nullptr; // the next older line
    int type = MT_INCLUDE;
    int sequence = 0; // higher is newer and wins
    MapPattern left;
    MapPattern right;

    const MapPattern &Side(int dir) const { return dir ? right : left; }
    // The trace letter of the type: " ", "-", "+" or "&".
    char TypeLetter() const;
};

class MapSideIndex;

class MapLineTable
{
public:
    MapLineTable() = default;
    MapLineTable(const MapLineTable &) = delete;
    MapLineTable &operator=(const MapLineTable &) = delete;
    ~MapLineTable();

    void Insert(const StrPtr &left, const StrPtr &right, int type);
    // Skips a line that one of the newest lookback lines already covers.
    void InsertNoDups(const StrPtr &left, const StrPtr &right, int type);
    void Clear();
    // Turns the list around: the order of insertion becomes the order of
    // precedence.
    void Reverse();
    void InsertTable(const MapLineTable &source, bool forward);
    void SetCaseMode(int mode);

    // The line that maps from (side dir), or null; to receives the other
    // side expanded.  to is untouched when nothing maps.
    MapLine *Translate(int dir, const StrPtr &from, StrBuf &to);

    // Prints the table through the debug output, newest line first when
    // publicOrder is 0, oldest first otherwise.
    void Dump(const char *name, int publicOrder);

    // The line of sequence i (0 the oldest), or null.
    MapLine *Line(int i);
    MapLine *Head() const { return lines; }

    // Joins (mapjoin.cpp).
    MapLineTable *Join(int dir1, MapLineTable *other, int dir2, const ErrorId *reason);
    void Disambiguate(int lookback);
    bool Overlaps(int dir, const StrPtr &pattern);

    int count = 0;
    MapLine *lines = nullptr;
    const ErrorId *emptyReason = nullptr;
    int joinError = 0;
    int hasMaps = 0;
    int hasAnds = 0; // some line is one-to-many
    int caseMode = -1;
    int lookback = 8;

    // The lines whose fixed prefix on side dir is compatible with pattern's
    // and whose tails agree, newest first; the caller frees the array.
    // Builds the index when needed.
    int Partners(int dir, const MapPattern &pattern, MapLine **&out);
    bool HasIndex(int dir) const { return index[dir] != nullptr; }

private:
    void Add(MapLine *line);
    void DropIndexes();
    MapSideIndex *BuildIndex(int dir);

    MapSideIndex *index[2] = {nullptr, nullptr};
    MapLine **bySequence = nullptr; // built on demand, dropped with the indexes
};

// The directory walks of client-ReconcileAdd: which local files the server
// does not know.
//
// The full walk lists every file and link below a directory (deeper with
// traverse) that passes the map table of the message and the ignore files,
// skipping those on a known list; the summary walk stops at the first new
// file of each top-level subdirectory and reports that subdirectory once,
// as "<dir>/...".  Paths are compared and sorted by the client's case rule
// (StrPtr::caseMode, only read here); the map compares under the
// connection's own rule, which the map carries itself, so walks of
// connections with different rules may run side by side.

#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Client;
class Error;
class ViewMap;

// One reported file.
struct ReconcileEntry
{
    std::string path;
    int64_t size = 0;
    int64_t time = 0;
    std::string digest; // with send-digest only
};

struct ReconcileWalkState
{
    Client *client = nullptr;
    ViewMap *map = nullptr;
    bool traverse = false;
    bool skipIgnore = false;
    bool sendDigest = false;
    bool skipCurrent = false;
    // The client configuration file's name, passed to every ignore check.
    std::string config;

    // The files the server knows, sorted, and how far the walk has
    // passed them; the full walk has none without a handle.
    bool hasKnown = false;
    std::vector<std::string> known;
    size_t knownCursor = 0;

    // Full walk: what it reports.
    std::vector<ReconcileEntry> results;

    // Summary walk: what it reports, the top-level subdirectories seen so
    // far, and the directories the server knows ("depotDirs" i).
    std::vector<std::string> summary;
    std::vector<std::string> subdirectories;
    size_t subdirectoryCursor = 0;
    std::vector<std::string> depotDirectories;
    size_t depotDirectoryCursor = 0;
};

// Path order under the client's case rule.
int ReconcileCompare(const std::string &a, const std::string &b);
void ReconcileSort(std::vector<std::string> &paths);

// The map of the message's "mapTable" i entries, compared under the
// connection's case rule: "-" starts an exclude line, "+" an overlay, "&"
// an include (the character dropped); any other entry is included whole.
void ClientReconcileMap(Client *client, ViewMap &map);

// The full walk of path into state.results.
void ClientReconcileWalk(ReconcileWalkState &state, const std::string &path, Error *e);

// The summary walk of dir (below top) into state.summary; true when it
// reported something.  First called with top == dir, topLevel set and
// unknownDirectory clear.
bool ClientReconcileSummaryWalk(ReconcileWalkState &state, const std::string &top,
                                const std::string &dir, bool topLevel, bool unknownDirectory,
                                Error *e);

// Ignore files: is this local file or directory one the client leaves alone?
//
// The callers name the ignore files (a list split at ";"): a name holding
// the path separator is one fixed file, any other name is looked for in the
// path's directory and in every directory above it.  Each line of an ignore
// file becomes one or more view-map patterns (mappattern.h) anchored at the
// file's directory; "!" lines keep what earlier lines ignore.  The parsed
// files and the rule list of the last directory are cached, so walking the
// files of one tree reads each ignore file at most once.
//
// Paths use the local syntax (PathSys::Create); on this platform that is
// "/" between components, so ignore lines and names use "/" as well.

#pragma once

#include "support/mappattern.h"
#include "support/strbuf.h"
#include "support/vvararray.h"
#include "support/vvartree.h"

class StrArray;

// One rule of a list, or a marker entry that never matches.
class IgnoreRule : public MapPattern
{
public:
    enum Kind
    {
        Rule = 0,
        FileMarker = 1, // "#FILE " and the file's path
        LineMarker = 2  // "#LINE " n ":" and the line
    };
    int exception = 0;
    int kind = Rule;
};

// Rule pointers that the array does not own.
class IgnorePtrArray : public VVarArray
{
public:
    ~IgnorePtrArray() override = default;
    int Compare(const void *a, const void *b) override;
    void Destroy(void *item) override {}
    virtual void Add(IgnoreRule *rule) { Put(rule); }
    IgnoreRule *At(int i) const { return static_cast<IgnoreRule *>(Get(i)); }
};

// Rules the array owns; Add stores a copy.
class IgnoreArray : public IgnorePtrArray
{
public:
    ~IgnoreArray() override;
    void Destroy(void *item) override { delete static_cast<IgnoreRule *>(item); }
    void Add(IgnoreRule *rule) override { Put(new IgnoreRule(*rule)); }
    // Takes over a rule made by the caller.
    void Adopt(IgnoreRule *rule) { Put(rule); }
};

// The cache of ignore files by path: the parsed rules (empty for a file
// that is absent or unreadable).
class IgnoreTable : public VVarTree
{
public:
    struct Entry
    {
        StrBuf path;
        IgnoreArray *rules = nullptr;
    };
    ~IgnoreTable() override { Clear(); }
    int Compare(const void *a, const void *b) override;
    void *Copy(const void *item) override;
    void Delete(void *item) override;
    void Format(const void *item, StrBuf *out) override;

    Entry *Find(const StrPtr &path);
    Entry *Enter(const StrPtr &path);
};

class Ignore
{
public:
    Ignore();
    Ignore(const Ignore &) = delete;
    Ignore &operator=(const Ignore &) = delete;
    virtual ~Ignore();

    // 1 when the file (RejectDir: the directory) path is ignored.  line,
    // when given and a rule decided, receives "<ignore file>:<n>:<line>".
    int Reject(const StrPtr &path, const StrPtr &names, const char *config, StrBuf *line);
    int RejectDir(const StrPtr &path, const StrPtr &names, const char *config, StrBuf *line);

    // Takes over the name list and appends to out the fixed names (when
    // fixed is set) and the relative ones (when relative is set); answers
    // how many were appended.
    int ListNames(const StrPtr &names, int fixed, int relative, StrArray *out);

    // The pattern texts one ignore-file line becomes, in order of emission,
    // the "#LINE" marker last; "!" starts the texts of exception rules.
    // prefix is the directory the line governs (empty: any).
    static void ConvertLine(const StrPtr &line, const StrPtr &prefix, int n, StrArray *out);

protected:
    // File access, replaceable by tests that count reads.  ReadLines fills
    // lines with the file's lines and answers false when the file cannot
    // be opened.
    virtual int FileExists(const StrPtr &path);
    virtual bool ReadLines(const StrPtr &path, StrArray *lines);

private:
    void SetNames(const StrPtr &names);
    void BuildRules(const StrPtr &path, const StrPtr &names, const char *config);
    int MatchRules(const StrPtr &path, int isDir, StrBuf *line);
    void ReadFile(const StrPtr &file, const StrPtr &prefix, IgnoreArray *rules);
    void AddDefaults(IgnorePtrArray *list);
    IgnoreTable::Entry *Rules(const StrPtr &file, const StrPtr &prefix);

    IgnoreTable *table;
    IgnorePtrArray *current = nullptr;
    IgnoreArray *defaults = nullptr;
    StrBuf lastDir;
    StrBuf lastFound;
    StrBuf config;
    StrArray *names = nullptr;
    StrBuf namesText;
    int relativeCount = 0;
};

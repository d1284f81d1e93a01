// The client library's name/value dictionary.
//
// StrDict is an ordered list of variables (name and value, both byte
// strings).  Protocol messages, client settings and the arguments of an Error
// all live in one.  Names match byte for byte; storing never replaces (a name
// stored twice is two variables and lookups find the first); ReplaceVar is
// the operation that replaces.

#pragma once

#include <cstdint>

#include "support/strbuf.h"

class Error;
class StrDictIterator;
class StrDictBasicIterator;

class StrDict
{
public:
    StrDict() = default;
    StrDict(const StrDict &) = delete;
    StrDict &operator=(const StrDict &) = delete;
    virtual ~StrDict();

    // The dictionary's one iterator, made on first use and rewound later.
    virtual StrDictIterator *GetIterator();
    virtual StrPtr *FindVar(const StrPtr &name) = 0;
    virtual void StoreVar(const StrPtr &name, const StrPtr &value) {}
    virtual void EraseVar(const StrPtr &name) {}
    virtual int VarAt(int i, StrPtr &name, StrPtr &value) { return 0; }
    virtual void ReportMissingVar(const StrPtr &name, Error *e);
    virtual void ClearVars() {}
    virtual void ResetVars() {}
    virtual int VarCount() = 0;

    StrPtr *GetVar(const char *name);
    StrPtr *GetVar(const char *name, Error *e);
    StrPtr *GetVar(const StrPtr &name) { return FindVar(name); }
    StrPtr *GetVar(const StrPtr &name, Error *e);
    StrPtr *GetVar(const StrPtr &name, int index);
    StrPtr *GetVar(const char *name, int index);

    void SetVar(const char *name, const char *value);
    void SetVar(const char *name);
    void SetVar(const char *name, const StrPtr &value);
    void SetVar(const char *name, const StrPtr *value);
    void SetVar(const StrPtr &name, const StrPtr &value) { StoreVar(name, value); }
    void SetVar(const char *name, int value);
    void SetVar(const char *name, int64_t value);
    void SetVar(const char *name, int index, const StrPtr &value);
    void SetVar(const StrPtr &name, int index, const StrPtr &value);
    void SetVarFromText(const char *text);
    void SetArgv(int argc, char *const *argv);

    void ReplaceVar(const char *name, const char *value);
    void ReplaceVar(const StrPtr &name, const StrPtr &value);
    void RemoveVar(const char *name);
    void RemoveVar(const StrPtr &name) { EraseVar(name); }
    void CopyVars(StrDict &source);

protected:
    StrDictBasicIterator *iterator = nullptr;
};

class StrDictIterator
{
public:
    virtual ~StrDictIterator() = default;
    virtual int Get(StrPtr &name, StrPtr &value) = 0;
    virtual void Next() = 0;
    virtual void Reset() = 0;
};

class StrDictBasicIterator : public StrDictIterator
{
public:
    explicit StrDictBasicIterator(StrDict *d) : dict(d) {}
    int Get(StrPtr &name, StrPtr &value) override { return dict->VarAt(index, name, value); }
    void Next() override { ++index; }
    void Reset() override { index = 0; }

private:
    int index = 0;
    StrDict *dict;
};

// HandleTable and LastChance: objects the client's functions keep alive from
// one call of the server to the next (an open file, a progress report),
// found again by a handle name the server sends with each call.
//
// The table has exactly ten entries.  An entry, once made, is never removed:
// when its object is deleted the entry keeps its name and error flag, so a
// later call can still ask whether anything on that handle failed
// (AnyErrors).  Installed objects belong to the table until the handler that
// finishes with them deletes them; the table deletes what is left when it
// goes.  Names compare byte for byte.

#pragma once

#include "support/strbuf.h"

class Error;
class LastChance;

struct HandleEntry
{
    StrBuf name;
    int errorFlag = 0;
    LastChance *object = nullptr; // owned while installed
};

class LastChance
{
public:
    LastChance() = default;
    LastChance(const LastChance &) = delete;
    LastChance &operator=(const LastChance &) = delete;

    // When installed: clears the entry's object and ORs this object's
    // error flag into the entry's.
    virtual ~LastChance();

    // Set by the owning handler when an operation on the object failed.
    void SetError() { errorFlag = 1; }
    int IsError() const { return errorFlag; }
    bool IsInstalled() const { return entry != nullptr; }

private:
    friend class HandleTable;
    HandleEntry *entry = nullptr;
    int errorFlag = 0;
};

class HandleTable
{
public:
    static const int maxHandles = 10;

    HandleTable() = default;
    HandleTable(const HandleTable &) = delete;
    HandleTable &operator=(const HandleTable &) = delete;
    ~HandleTable();

    // Installs the object under the name, in the entry of that name or the
    // first free one; "%handle%: too many handles!" when all ten are taken
    // by other names.  An object that the reused entry still held is
    // deleted first: the table owned it, and leaving it pointing at the
    // entry would let its later deletion remove the new object.
    void Install(const StrPtr &name, LastChance *object, Error *e);

    // The object installed under the name, or null with "no such handle!"
    // or "deleted handled!" (which also raises the entry's error flag); e
    // may be null.
    LastChance *Get(const StrPtr &name, Error *e);

    // The entry's error flag, which is reset to 0; 0 without such an entry.
    int AnyErrors(const StrPtr &name);

    int Used() const { return used; }
    // The object installed in entry i (0 <= i < Used()), or null.
    LastChance *ObjectAt(int i) const { return i >= 0 && i < used ? entries[i].object : nullptr; }

private:
    HandleEntry *Find(const StrPtr &name);

    int used = 0;
    HandleEntry entries[maxHandles];
};

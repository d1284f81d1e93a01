// The registry of this platform: a small file-backed store of named text
// values, one per root (the user's and the machine's), that Environment
// reads its weakest settings sources from and writes persistent settings
// to.
//
// Each store is one file of "name=value" lines (LF ends; a CR before the LF
// is ignored on reading).  Names are compared ignoring ASCII case, as
// registry value names are.  A store that does not exist holds nothing;
// writing creates it (and its directories) with owner-only permissions,
// always through a new file renamed over the old one.
//
// The per-user store is $XDG_CONFIG_HOME (else ~/.config) +
// "/quarnel/environment", the machine's "/etc/quarnel/environment".  When
// the process environment holds ZVTEST_REGISTRY_PATH_T4_TEST, its value is
// a directory holding both instead ("user" and "machine"), so that tests
// and experiments never touch the real stores.

#pragma once

#include "support/strbuf.h"

class Error;

class RegistryStore
{
public:
    explicit RegistryStore(const StrPtr &path) : path(path) {}

    const StrBuf &Path() const { return path; }

    // The value stored under name.  False when there is none; a store that
    // exists but cannot be read also gives the error "registry" /
    // "create key".
    bool Get(const StrPtr &name, StrBuf &value, Error *e) const;

    // Stores name=value, replacing an earlier value of the name.  Failures:
    // "registry" / "create key" when the store cannot be read or created,
    // "registry" / "set key" when it cannot be written; a name that is
    // empty or holds "=", or a name or value holding a line end, cannot be
    // stored and gives "set key" as well.
    void Set(const StrPtr &name, const StrPtr &value, Error *e);

    // Removes the value of name; a missing value or store is no failure.
    void Remove(const StrPtr &name, Error *e);

    // The paths of the two roots (see above).
    static void UserStorePath(StrBuf &out);
    static void MachineStorePath(StrBuf &out);

    static constexpr const char *testPathVariable = "ZVTEST_REGISTRY_PATH_T4_TEST";

private:
    // Reads the store's lines; false (with e set) when it exists but cannot
    // be read.  A missing store gives true and no content.
    bool Load(StrBuf &content, Error *e) const;
    // Rewrites the store without the line of name, adding name=value when
    // value is given.
    void Rewrite(const StrPtr &name, const StrPtr *value, Error *e);

    StrBuf path;
};

// The ticket and trust files.
//
// Both files share one line format, "key=user:value", one entry per line:
// key is the server address (everything before the first "="), user a user
// name or one of the markers below, value a login ticket or a fingerprint.
// Other client programs read and write the same files, so the format is an
// external interface.
//
// A store serves exactly one operation: the first Lookup, List or Update
// reads the whole file, and any later call on the same object does nothing.
// Make a new store for every operation.
//
// Writers serialise through the lock file "<path>.lck" and replace the file
// by renaming a complete temporary file over it, so readers (who take no
// lock) see either the old or the new content.  Both files hold secrets:
// the temporary and final files are readable by their owner only, and a
// temporary file never outlives a failed write.
#pragma once

#include "support/strbuf.h"
#include "support/vararray.h"

class Error;
class FileSys;

class TicketStore
{
public:
    // The user-field markers.
    static constexpr const char *trustedMarker = "**++**";     // trusted fingerprint
    static constexpr const char *replacementMarker = "++++++"; // replacement fingerprint
    static constexpr const char *wildcardMarker = "******";    // matches every user

    // path is the caller's and must outlive the store.  An empty path, or
    // one that names a directory, makes every operation a silent no-op.
    explicit TicketStore(const StrPtr *path);
    ~TicketStore();

    TicketStore(const TicketStore &) = delete;
    TicketStore &operator=(const TicketStore &) = delete;

    // The value of the first entry, in file order, whose key matches address
    // (normalised, ASCII case ignored) and whose user matches user (global
    // case mode; the wildcard matches any user, except that a lookup for a
    // fingerprint marker is never satisfied by a wildcard entry).  Null when
    // nothing matches or the file cannot be read.  The text lives as long as
    // the store.
    const char *Lookup(const StrPtr &address, const StrPtr &user);

    // Appends key " " value "\n" to out for every entry whose user is
    // byte-equal to marker, in file order.
    void List(const StrPtr &marker, StrBuf &out);

    // Under the file's lock: with remove set, drops the first entry that
    // matches; otherwise gives the first match the new user and value, or
    // appends a new entry when none matches.  Then rewrites the file.
    // Failures (lock, read, write, rename) are reported in e; after a
    // failure the file keeps its old content.
    void Update(const StrPtr &address, const StrPtr &user, const StrPtr &value, int remove,
                Error *e);

    // The key under which an address is stored: a bare port gets
    // "localhost:" in front.
    static void NormaliseAddress(const StrPtr &address, StrBuf &out);

private:
    struct Entry;

    // Prepares the store for its one operation: true when it must stop.
    bool Init();
    void Load(Error *e);
    void Save(Error *e);
    Entry *Find(const StrPtr &key, const StrPtr &user);
    Entry *EntryAt(int i) const;

    VarArray *entries = nullptr;
    FileSys *file = nullptr;
    const StrPtr *path;
};

// The ticket and trust files (ticketstore.h).
//
// Nothing here traces or logs: the values are login tickets.

#include "client/ticketstore.h"

#include <cstring>
#include <memory>

#include "support/error.h"
#include "support/filesys.h"
#include "support/msgcatalog.h"

struct TicketStore::Entry
{
    StrBuf key;
    StrBuf user;
    StrBuf value;
    int removed = 0;
};

namespace
{

constexpr unsigned markerLength = 6;

bool IsMarker(const char *text, const char *marker)
{
    return std::strncmp(text, marker, markerLength) == 0;
}

bool StartsWithMarker(const char *text)
{
    return IsMarker(text, TicketStore::trustedMarker) ||
           IsMarker(text, TicketStore::replacementMarker) ||
           IsMarker(text, TicketStore::wildcardMarker);
}

bool IsWildcard(const StrPtr &user)
{
    return user == TicketStore::wildcardMarker;
}

bool IsFingerprintMarker(const StrPtr &user)
{
    return user == TicketStore::trustedMarker || user == TicketStore::replacementMarker;
}

// The wildcard stands for any user name, never for a fingerprint: a wildcard
// line must not pass for a trusted (or replacement) fingerprint, nor a
// wildcard request find one.
bool UserMatches(const StrPtr &entryUser, const StrPtr &wanted)
{
    if (IsFingerprintMarker(entryUser) || IsFingerprintMarker(wanted)) return entryUser == wanted;
    if (IsWildcard(entryUser) || IsWildcard(wanted)) return true;
    return StrPtr::CompareCaseMode(entryUser.Text(), wanted.Text()) == 0;
}

// Splits one line into an entry; false for a line without "=" or without a
// ":" after it.
bool ParseLine(const StrPtr &line, StrBuf &key, StrBuf &user, StrBuf &value)
{
    const char *text = line.Text();
    const char *end = line.End();
    const char *eq = static_cast<const char *>(std::memchr(text, '=', line.Length()));
    if (!eq) return false;
    const char *rest = eq + 1;
    const unsigned restLength = static_cast<unsigned>(end - rest);

    // User names may hold colons, so a name ends at the last one; a
    // fingerprint (hex pairs joined by ":") follows a marker, which ends at
    // the first.
    const char *colon = nullptr;
    if (restLength >= markerLength && StartsWithMarker(rest))
        colon = static_cast<const char *>(std::memchr(rest, ':', restLength));
    else
        for (const char *p = end; p > rest; --p)
            if (p[-1] == ':')
            {
                colon = p - 1;
                break;
            }
    if (!colon) return false;

    key.Set(text, static_cast<unsigned>(eq - text));
    user.Set(rest, static_cast<unsigned>(colon - rest));
    value.Set(colon + 1, static_cast<unsigned>(end - colon - 1));
    return true;
}

} // namespace

TicketStore::TicketStore(const StrPtr *path) : path(path) {}

TicketStore::~TicketStore()
{
    if (entries)
    {
        for (int i = 0; i < entries->Count(); ++i)
            delete EntryAt(i);
        delete entries;
    }
    delete file;
}

TicketStore::Entry *TicketStore::EntryAt(int i) const
{
    return static_cast<Entry *>(entries->Get(i));
}

void TicketStore::NormaliseAddress(const StrPtr &address, StrBuf &out)
{
    out.Clear();
    if (!std::memchr(address.Text(), ':', address.Length())) out << "localhost:";
    out << address;
}

bool TicketStore::Init()
{
    if (file) return true; // this store has served its one operation already
    if (!entries) entries = new VarArray;
    if (!path || !path->Length()) return true;
    file = FileSys::Create(FTY_TEXT | FTY_L_LF_ANYREAD);
    file->Set(*path);
    const int flags = file->Stat();
    return (flags & STAT_EXISTS) && (flags & STAT_DIRECTORY);
}

void TicketStore::Load(Error *e)
{
    if (!(file->Stat() & STAT_EXISTS)) return;
    file->Open(FOM_READ, e);
    if (e->Test()) return;
    StrBuf line;
    while (file->ReadLine(&line, e) != 0 && !e->Test())
    {
        auto entry = std::make_unique<Entry>();
        if (ParseLine(line, entry->key, entry->user, entry->value)) entries->Put(entry.release());
    }
    file->Close(e);
}

TicketStore::Entry *TicketStore::Find(const StrPtr &key, const StrPtr &user)
{
    for (int i = 0; i < entries->Count(); ++i)
    {
        Entry *entry = EntryAt(i);
        if (entry->removed) continue;
        if (StrPtr::CompareNoCase(entry->key.Text(), key.Text()) != 0) continue;
        if (UserMatches(entry->user, user)) return entry;
    }
    return nullptr;
}

const char *TicketStore::Lookup(const StrPtr &address, const StrPtr &user)
{
    if (Init()) return nullptr;
    Error loaded;
    Load(&loaded);
    if (loaded.Test()) return nullptr;
    StrBuf key;
    NormaliseAddress(address, key);
    Entry *entry = Find(key, user);
    return entry ? entry->value.Text() : nullptr;
}

void TicketStore::List(const StrPtr &marker, StrBuf &out)
{
    if (Init()) return;
    Error loaded;
    Load(&loaded);
    if (loaded.Test()) return;
    for (int i = 0; i < entries->Count(); ++i)
    {
        Entry *entry = EntryAt(i);
        if (entry->user.Length() == marker.Length() &&
            std::memcmp(entry->user.Text(), marker.Text(), marker.Length()) == 0)
            out << entry->key << " " << entry->value << "\n";
    }
}

namespace
{

// A line break or NUL in any part, or "=" in the address, would make the
// rewritten file read back as other entries than the one written; such
// values come from a server and are refused before the file is touched.
bool FitsOneLine(const StrPtr &address, const StrPtr &user, const StrPtr &value)
{
    auto clean = [](const StrPtr &text, const char *refused)
    {
        for (unsigned i = 0; i < text.Length(); ++i)
            if (std::memchr(refused, text.Text()[i], std::strlen(refused) + 1)) return false;
        return true;
    };
    return clean(address, "\r\n=") && clean(user, "\r\n") && clean(value, "\r\n");
}

} // namespace

void TicketStore::Update(const StrPtr &address, const StrPtr &user, const StrPtr &value, int remove,
                         Error *e)
{
    if (!FitsOneLine(address, user, value))
    {
        e->Set(MsgClient::InvalidMarshalledDataSuppliedInput);
        return;
    }
    if (Init()) return;

    std::unique_ptr<FileSys> lock(file->CreateLock(e));
    if (e->Test() || !lock) return;

    Load(e);
    if (e->Test()) return; // the lock goes with the object

    StrBuf key;
    NormaliseAddress(address, key);
    Entry *entry = Find(key, user);
    if (remove)
    {
        if (entry) entry->removed = 1;
    }
    else if (entry)
    {
        // A wildcard entry becomes the user's own.
        entry->user.Set(user);
        entry->value.Set(value);
    }
    else
    {
        auto added = std::make_unique<Entry>();
        added->key.Set(key);
        added->user.Set(user);
        added->value.Set(value);
        entries->Put(added.release());
    }

    Save(e);
}

void TicketStore::Save(Error *e)
{
    // The temporary file is made beside the real one (so the rename stays on
    // one file system), created exclusively and owner-only before anything is
    // written, and deleted with its object unless the rename took it: no
    // failure leaves a copy of the tickets behind.
    std::unique_ptr<FileSys> temp(FileSys::Create(FTY_TEXT));
    temp->MarkDeleteOnClose();
    temp->MakeTempPathBeside(path->Text());
    temp->SetPerm(PERM_OWNER_READWRITE);
    temp->Open(FOM_WRITE, e);
    if (e->Test()) return;

    StrBuf line;
    for (int i = 0; i < entries->Count() && !e->Test(); ++i)
    {
        Entry *entry = EntryAt(i);
        if (entry->removed) continue;
        line.Clear();
        line << entry->key << "=" << entry->user << ":" << entry->value << "\n";
        temp->Write(line.Text(), static_cast<int>(line.Length()), e);
    }
    // Close flushes the last block, so its failure is a write failure too.
    temp->Close(e);
    if (e->Test()) return;

    temp->Rename(file, e);
    if (e->Test()) return;
    // 0600 whatever the old file's mode was: readable and writable by its
    // owner alone, like the temporary file it was.
    file->Chmod(PERM_OWNER_READWRITE, e);
}

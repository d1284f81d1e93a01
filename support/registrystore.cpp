// The file-backed registry store (see registrystore.h).

#include "support/registrystore.h"

#include "support/error.h"
#include "support/platform/host.h"
#include "support/platform/storefile.h"
#include "support/platform/syserror.h"

namespace
{

// One "name=value" line of a store's content.
struct StoreLine
{
    // Empty for a line without "=", so such a line never matches a name and is only carried along
    // by a rewrite.
    StrPtr name;
    StrPtr value;
    StrPtr whole; // the line without its end
};

// Steps through content line by line; false at the end.
bool NextLine(StrPtr &rest, StoreLine &line)
{
    if (!rest.Length()) return false;
    const char *start = rest.Text();
    const char *end = start;
    const char *limit = rest.End();
    while (end < limit && *end != '\n')
        ++end;
    // Without a final LF, next stops at limit, so rest becomes empty and the following call
    // returns false.
    const char *next = end < limit ? end + 1 : end;
    // The CR is missing from whole too, so a rewrite turns CR LF ends into LF.
    if (end > start && end[-1] == '\r') --end;
    line.whole.Set(start, static_cast<unsigned>(end - start));
    // The first "=" splits the line: "a=b=c" has the name "a" and the value "b=c".
    const char *eq = start;
    while (eq < end && *eq != '=')
        ++eq;
    if (eq < end)
    {
        line.name.Set(start, static_cast<unsigned>(eq - start));
        line.value.Set(eq + 1, static_cast<unsigned>(end - eq - 1));
    }
    else
    {
        line.name.Set(start, 0);
        line.value.Set(end, 0);
    }
    rest.Set(next, static_cast<unsigned>(limit - next));
    return true;
}

bool SameName(const StrPtr &a, const StrPtr &b)
{
    return a.Length() == b.Length() &&
           StrPtr::CompareNoCaseN(a.Text(), b.Text(), static_cast<int>(a.Length())) == 0;
}

bool HoldsByte(const StrPtr &text, char c)
{
    for (unsigned i = 0; i < text.Length(); ++i)
        if (text.Text()[i] == c) return true;
    return false;
}

} // namespace

// A variable that is set but empty counts as unset at each step. testPathVariable is asked first,
// so it overrides the other sources.
void RegistryStore::UserStorePath(StrBuf &out)
{
    StrBuf dir;
    if (Platform::EnvironmentVariable(testPathVariable, dir) && dir.Length())
    {
        out.Set(dir);
        out << "/user";
        return;
    }
    // Only an absolute XDG_CONFIG_HOME counts, as the convention says.
    if (!Platform::EnvironmentVariable("XDG_CONFIG_HOME", dir) || !dir.Length() || dir[0] != '/')
    {
        if (!Platform::EnvironmentVariable("HOME", dir) || !dir.Length())
            Platform::LoginHomeDirectory(dir);
        dir << "/.config";
    }
    out.Set(dir);
    out << "/quarnel/environment";
}

void RegistryStore::MachineStorePath(StrBuf &out)
{
    StrBuf dir;
    if (Platform::EnvironmentVariable(testPathVariable, dir) && dir.Length())
    {
        out.Set(dir);
        out << "/machine";
        return;
    }
    out.Set("/etc/quarnel/environment");
}

bool RegistryStore::Load(StrBuf &content, Error *e) const
{
    content.Clear();
    if (Platform::ReadWholeFile(path.Text(), content) == 0) return true;
    content.Clear();
    // The error code must be looked at before another platform call can replace it. A missing file
    // is an empty store, not a failure.
    if (Platform::IsMissingFileError(Platform::LastError())) return true;
    if (e) e->SetSysError("registry", "create key");
    return false;
}

// The first match wins: with the lines "A=1" and "a=2", a lookup of "a" gives "1". The output
// value stays untouched when nothing matches or the store cannot be read.
bool RegistryStore::Get(const StrPtr &name, StrBuf &value, Error *e) const
{
    StrBuf content;
    if (!Load(content, e)) return false;
    StrPtr rest(content.Text(), content.Length());
    StoreLine line;
    while (NextLine(rest, line))
        if (line.name.Length() && SameName(line.name, name))
        {
            value.Set(line.value);
            return true;
        }
    return false;
}

// The checks come before any file access, so a refused name or value leaves the store as it was. A
// "=" inside the value is allowed because lines split at their first one.
void RegistryStore::Set(const StrPtr &name, const StrPtr &value, Error *e)
{
    if (!name.Length() || HoldsByte(name, '=') || HoldsByte(name, '\n') || HoldsByte(name, '\r') ||
        HoldsByte(value, '\n') || HoldsByte(value, '\r'))
    {
        // The line format cannot hold it.
        Platform::SetLastError(Platform::InvalidArgumentCode());
        e->SetSysError("registry", "set key");
        return;
    }
    Rewrite(name, &value, e);
}

void RegistryStore::Remove(const StrPtr &name, Error *e)
{
    Rewrite(name, nullptr, e);
}

// Builds the whole new content in memory, then replaces the file. The new value takes the place of
// the first match and later duplicates are dropped: setting "a" to "9" in "A=1", "B=2", "a=3"
// leaves "a=9", "B=2". A null value drops each match.
void RegistryStore::Rewrite(const StrPtr &name, const StrPtr *value, Error *e)
{
    StrBuf content;
    if (!Load(content, e)) return;
    StrBuf next;
    bool changed = false;
    bool written = false;
    StrPtr rest(content.Text(), content.Length());
    StoreLine line;
    while (NextLine(rest, line))
    {
        if (line.name.Length() && SameName(line.name, name))
        {
            changed = true;
            if (value && !written)
            {
                next << name << "=" << *value << "\n";
                written = true;
            }
            continue;
        }
        next << line.whole << "\n";
    }
    if (value && !written)
    {
        next << name << "=" << *value << "\n";
        changed = true;
    }
    // Removing an absent name ends here, so it neither creates nor touches a file.
    if (!changed) return;
    if (Platform::MakeParentDirectories(path.Text()) != 0)
    {
        e->SetSysError("registry", "create key");
        return;
    }
    if (Platform::ReplaceFilePrivately(path.Text(), next.Text(), next.Length()) != 0)
        e->SetSysError("registry", "set key");
}

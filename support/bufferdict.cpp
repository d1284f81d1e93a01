// BufferDict: names and values appended to one StrBuf, each
// followed by a NUL, with at most 20 entries of offsets into it.

#include "support/bufferdict.h"

BufferDict::BufferDict(const BufferDict &other) : StrDict(), count(other.count), text(other.text)
{
    std::memcpy(entries, other.entries, sizeof(entries));
}

BufferDict &BufferDict::operator=(const BufferDict &other)
{
    if (this != &other)
    {
        text = other.text;
        count = other.count;
        std::memcpy(entries, other.entries, sizeof(entries));
        found = StrPtr();
    }
    return *this;
}

bool BufferDict::NameIs(const Entry &entry, const StrPtr &name) const
{
    return static_cast<unsigned>(entry.nameLength) == name.Length() &&
           std::memcmp(text.Text() + entry.nameOffset, name.Text(), name.Length()) == 0;
}

StrPtr *BufferDict::FindVar(const StrPtr &name)
{
    for (int i = 0; i < count; ++i)
    {
        if (NameIs(entries[i], name))
        {
            found.Set(text.Text() + entries[i].valueOffset,
                      static_cast<unsigned>(entries[i].valueLength));
            return &found;
        }
    }
    return nullptr;
}

void BufferDict::StoreVar(const StrPtr &name, const StrPtr &value)
{
    // A name or value read from this dictionary lies in text, which the
    // first append may move: take copies of such sources first.
    const char *begin = text.Text();
    const char *end = begin + text.Size();
    auto inside = [&](const StrPtr &s)
    { return text.Size() && s.Length() && s.Text() < end && s.Text() + s.Length() > begin; };
    if (inside(name) || inside(value))
    {
        StrBuf n(name), v(value);
        StoreVar(n, v);
        return;
    }

    int i = count < maxVars ? count++ : maxVars - 1;
    Entry &entry = entries[i];
    entry.nameOffset = static_cast<int>(text.Length());
    entry.nameLength = static_cast<int>(name.Length());
    text.Append(name.Text(), static_cast<int>(name.Length()));
    text.Append("", 1);
    entry.valueOffset = static_cast<int>(text.Length());
    entry.valueLength = static_cast<int>(value.Length());
    text.Append(value.Text(), static_cast<int>(value.Length()));
    text.Append("", 1);
}

void BufferDict::EraseVar(const StrPtr &name)
{
    // Only the last entry can go; its bytes stay in text until ClearVars.
    if (count && NameIs(entries[count - 1], name)) --count;
}

int BufferDict::VarAt(int i, StrPtr &name, StrPtr &value)
{
    if (i < 0 || i >= count) return 0;
    name.Set(text.Text() + entries[i].nameOffset, static_cast<unsigned>(entries[i].nameLength));
    value.Set(text.Text() + entries[i].valueOffset, static_cast<unsigned>(entries[i].valueLength));
    return 1;
}

void BufferDict::ClearVars()
{
    count = 0;
    text.Clear();
}

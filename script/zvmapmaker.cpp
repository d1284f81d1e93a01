// ZVLua::ZVMapMaker (see zvmapmaker.h): map texts into lines and back, and
// the Lua face "Map".

#include "script/zvmapmaker.h"

#include "script/luausertype.h"
#include "support/strbuf.h"
#include "support/viewmap.h"

namespace
{

// Reads map texts into lines of an owned ViewMap, prints those lines back as text, and publishes
// the operations to Lua as the type "Map". Both Insert forms strip the quotes and the prefix and
// hand the view map two plain sides and a type number; Lhs, Rhs and ToArray read lines back and
// quote sides that hold a space. Copying and Reverse build a second view map line by line. Results
// for Lua travel in Texts and Translation, whose LuaStack traits push them onto the calling
// thread's stack.
StrRef Ref(const std::string &text)
{
    return StrRef(text.c_str(), static_cast<unsigned>(text.size()));
}

// Goes by the stored length rather than a terminator, and turns a null side into an empty string.
std::string Text(const StrPtr *text)
{
    return text ? std::string(text->Text(), text->Length()) : std::string();
}

// These numbers are the view map's line types and must stay in step with Prefix, which turns them
// back into text; 0 means no prefix, so callers can use the result as a condition.
int PrefixType(char c)
{
    switch (c)
    {
    case '-':
        return 1;
    case '+':
        return 2;
    case '&':
        return 3;
    default:
        return 0;
    }
}

const char *Prefix(int type)
{
    switch (type)
    {
    case 1:
        return "-";
    case 2:
        return "+";
    case 3:
        return "&";
    default:
        return "";
    }
}

bool HasSpace(const std::string &text)
{
    return text.find(' ') != std::string::npos;
}

// The prefix goes inside the quotes: type 1 with the side //a b gives "-//a b", which the one-line
// Insert can read back.
std::string Quoted(const std::string &prefix, const std::string &side)
{
    return HasSpace(side) ? "\"" + prefix + side + "\"" : prefix + side;
}

// One side of a two-text insert: blanks and a prefix count only before the
// first character kept; a prefix sets type.
std::string CleanSide(const std::string &text, int &type)
{
    std::string out;
    bool quoted = false;
    bool seen = false;
    for (char c : text)
    {
        if (c == '"')
        {
            quoted = !quoted;
            continue;
        }
        if (!seen && !quoted && (c == ' ' || c == '\t')) continue;
        // Quotes do not hide a prefix, and only one is taken: +-//a sets type 2 and keeps -//a.
        // Without a prefix, type keeps the value the caller passed in.
        if (!seen && PrefixType(c))
        {
            type = PrefixType(c);
            seen = true;
            continue;
        }
        out.push_back(c);
        seen = true;
    }
    return out;
}

} // namespace

namespace ZVLua
{

ZVMapMaker::ZVMapMaker() : map(new ViewMap) {}

ZVMapMaker::ZVMapMaker(ViewMap *adopted) : map(adopted) {}

// Inserts the lines into a separate view map, so later changes to one object do not reach the
// other.
ZVMapMaker::ZVMapMaker(const ZVMapMaker &other) : map(new ViewMap)
{
    ViewMap *source = other.map.get();
    const int count = source->Count();
    for (int i = 0; i < count; ++i)
        map->Insert(*source->GetLeft(i), *source->GetRight(i), source->GetType(i));
}

// Leaves other without a view map. The methods use map without a null test, so a moved-from object
// may only be destroyed.
ZVMapMaker::ZVMapMaker(ZVMapMaker &&other) noexcept = default;

// Defined here because the header only declares ViewMap, and deleting it through the unique_ptr
// needs the full type.
ZVMapMaker::~ZVMapMaker() = default;

// Quotes are dropped and only shield spaces. Traced: -"//a b/..." //c/... splits into -//a b/...
// and //c/...; the first character then gives type 1 and is erased from the left side.
void ZVMapMaker::Insert(const std::string &line)
{
    std::string left, right;
    std::string *part = &left;
    bool quoted = false;
    for (char c : line)
    {
        if (c == '"')
            quoted = !quoted;
        else if (c == ' ' && !quoted)
            part = &right; // the first one splits; later ones are dropped
        else
            part->push_back(c);
    }
    if (right.empty()) right = left;
    int type = left.empty() ? 0 : PrefixType(left[0]);
    if (type) left.erase(0, 1);
    map->Insert(Ref(left), Ref(right), type);
}

void ZVMapMaker::Insert(const std::string &leftText, const std::string &rightText)
{
    // Both calls share one type and the right side is read second, so +//a with -//b gives 1,
    // while +//a with //b keeps 2. A space within a side survives here, where the one-line form
    // would split at it.
    int type = 0;
    const std::string left = CleanSide(leftText, type);
    const std::string right = CleanSide(rightText, type);
    map->Insert(Ref(left), Ref(right), type);
}

void ZVMapMaker::Clear()
{
    map->Clear();
}

int ZVMapMaker::Count()
{
    return map->Count();
}

bool ZVMapMaker::IsEmpty()
{
    return map->Count() == 0;
}

bool ZVMapMaker::Translate(const std::string &path, std::string &out, bool leftToRight)
{
    StrBuf to;
    // The view map takes 0 for left to right and 1 for right to left. When the path is not mapped,
    // out keeps its old content.
    if (!map->Translate(Ref(path), to, leftToRight ? 0 : 1)) return false;
    out.assign(to.Text(), to.Length());
    return true;
}

bool ZVMapMaker::Includes(const std::string &path)
{
    std::string out;
    // The right-to-left lookup runs only when the first one fails; a path found on either side
    // counts.
    return Translate(path, out, true) || Translate(path, out, false);
}

void ZVMapMaker::Reverse()
{
    std::unique_ptr<ViewMap> reversed(new ViewMap);
    const int count = map->Count();
    for (int i = 0; i < count; ++i)
        reversed->Insert(*map->GetRight(i), *map->GetLeft(i), map->GetType(i));
    // This destroys the old view map, so a pointer obtained from Map() before the call must not be
    // used after it.
    map = std::move(reversed);
}

ZVMapMaker ZVMapMaker::Join(ZVMapMaker first, ZVMapMaker second)
{
    // The private constructor takes ownership of the joined view map; the two parameters and their
    // own maps are destroyed on return.
    return ZVMapMaker(first.map->Join(0, second.map.get(), 0));
}

std::vector<std::string> ZVMapMaker::Lhs()
{
    std::vector<std::string> lines;
    const int count = map->Count();
    for (int i = 0; i < count; ++i)
        lines.push_back(Quoted(Prefix(map->GetType(i)), Text(map->GetLeft(i))));
    return lines;
}

std::vector<std::string> ZVMapMaker::Rhs()
{
    // The type is not shown here, so a caller who needs it must read the entry at the same
    // position in Lhs.
    std::vector<std::string> lines;
    const int count = map->Count();
    for (int i = 0; i < count; ++i)
        lines.push_back(Quoted("", Text(map->GetRight(i))));
    return lines;
}

std::vector<std::string> ZVMapMaker::ToArray()
{
    std::vector<std::string> lines;
    const int count = map->Count();
    for (int i = 0; i < count; ++i)
    {
        const std::string prefix = Prefix(map->GetType(i));
        const std::string left = Text(map->GetLeft(i));
        const std::string right = Text(map->GetRight(i));
        // One space on either side quotes both: type 1 with //a b and //c gives "-//a b" "//c",
        // whereas //a and //c stay bare.
        if (HasSpace(left) || HasSpace(right))
            lines.push_back("\"" + prefix + left + "\" \"" + right + "\"");
        else
            lines.push_back(prefix + left + " " + right);
    }
    return lines;
}

namespace
{

// What "lhs", "rhs" and "to_a" hand back, and what "translate" does; both
// are pushed onto the stack of the calling thread (a coroutine's too).
struct Texts
{
    std::vector<std::string> lines;
};

struct Translation
{
    bool mapped = false;
    std::string text;
};

// Keeps the found flag beside the text, so that Lua can tell an unmapped path (nil) from an empty
// translation.
Translation Translated(ZVMapMaker &self, const std::string &path, bool leftToRight)
{
    Translation result;
    result.mapped = self.Translate(path, result.text, leftToRight);
    return result;
}

} // namespace

} // namespace ZVLua

namespace LuaStack
{

// A fresh Lua array of the texts at 1 to n.
template <> struct Traits<ZVLua::Texts>
{
    static int Push(lua_State *L, const ZVLua::Texts &texts)
    {
        lua_createtable(L, static_cast<int>(texts.lines.size()), 0);
        lua_Integer n = 0;
        for (const std::string &line : texts.lines)
        {
            lua_pushlstring(L, line.data(), line.size());
            // Storing pops the text, which brings the table back to the top for the next turn and
            // leaves it as the single result.
            lua_rawseti(L, -2, ++n);
        }
        return 1;
    }
};

// The translated text, or nil when the path is not mapped.
template <> struct Traits<ZVLua::Translation>
{
    static int Push(lua_State *L, const ZVLua::Translation &translation)
    {
        if (translation.mapped)
            lua_pushlstring(L, translation.text.data(), translation.text.size());
        else
            lua_pushnil(L);
        return 1;
    }
};

} // namespace LuaStack

namespace ZVLua
{

void ZVMapMaker::Register(lua_State *L, int index)
{
    // A relative index would point elsewhere once something is pushed, so it is made absolute
    // first.
    const int table = lua_absindex(L, index);
    using Self = ZVMapMaker;
    // "join" is reached as a method and, as the type's own function, with
    // the two maps alone.
    auto join = []
    {
        // With two maps the first form joins them, so m:join(b) joins m and b. With three, the
        // receiver is ignored and m:join(a, b) joins a and b.
        return LuaOverload([](Self first, Self second)
                           { return Join(std::move(first), std::move(second)); },
                           [](Self &, Self first, Self second)
                           { return Join(std::move(first), std::move(second)); });
    };
    LuaUsertype<Self> type(L, "Map");
    type.Method("join", join())
        .Method("insert", LuaOverload([](Self &self, std::string line) { self.Insert(line); },
                                      [](Self &self, std::string left, std::string right)
                                      { self.Insert(left, right); }))
        .Method("clear", [](Self &self) { self.Clear(); })
        .Method("count", [](Self &self) { return self.Count(); })
        .Method("isempty", [](Self &self) { return self.IsEmpty(); })
        .Method("translate", LuaOverload([](Self &self, std::string path)
                                         { return Translated(self, path, true); },
                                         [](Self &self, std::string path, bool leftToRight)
                                         { return Translated(self, path, leftToRight); }))
        .Method("reverse", [](Self &self) { self.Reverse(); })
        .Method("includes", [](Self &self, std::string path) { return self.Includes(path); })
        .Method("lhs", [](Self &self) { return Texts{self.Lhs()}; })
        .Method("rhs", [](Self &self) { return Texts{self.Rhs()}; })
        .Method("to_a", [](Self &self) { return Texts{self.ToArray()}; })
        .Constructor(LuaOverload([] { return Self(); }, [](Self other) { return other; }))
        .Static("join", join());
    type.Publish(table);
}

} // namespace ZVLua

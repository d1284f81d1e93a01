// The script API's spec manager: the built-in definitions read by the
// client library's Spec, a form of every built-in type formatted from a Lua
// table and parsed back to the same text, the same form written from a
// dictionary through SpecDataTable (the machinery's own adapter, the
// oracle here), and the tagged-output rules for Lua tables.

#include "script/specmanager.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "script/luastate.h"
#include "script/specbuiltins.h"
#include "script/zvscriptimpl53.h"
#include "script_fixture.h"
#include "support/error.h"
#include "support/spec.h"
#include "support/specdatatable.h"
#include "support/strbufdict.h"

namespace specmanager_test
{

using namespace ScriptFixture;
using ZVLua::SpecManager;

namespace
{

lua_State *StateOf(zvscript &host)
{
    return static_cast<LuaState *>(host.Engine()->bindingState())->State();
}

// The first choice of a select field's values ("a/b,c/d" gives "a").
std::string FirstChoice(const SpecField *f)
{
    const std::string values = f->values.Text();
    return values.substr(0, values.find_first_of("/,"));
}

// A value for entry i of field f that its type and word counts accept.
std::string SampleValue(const SpecField *f, int i)
{
    const std::string n = std::to_string(i);
    switch (f->type)
    {
    case SpecField::SFT_SELECT:
        return f->values.Length() ? FirstChoice(f) : "sel" + n;
    case SpecField::SFT_DATE:
        return "2026/12/17 10:2" + n + ":00";
    case SpecField::SFT_TEXT:
    case SpecField::SFT_BULK:
        return "First line " + n + ".\nSecond line.\n";
    case SpecField::SFT_LINE:
    case SpecField::SFT_LLIST:
        return "a line of words " + n;
    default:
    {
        if (f->values.Length()) return FirstChoice(f);
        std::string words;
        for (int w = 0; w < (f->nWords ? f->nWords : 1); ++w)
            words += (w ? " " : "") + std::string("//w") + n + "/" + std::to_string(w);
        return words;
    }
    }
}

class SpecManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(e.Test());
        L = StateOf(host);
    }

    // Runs Lua source that leaves one value; the value.
    LuaObject Eval(const std::string &source)
    {
        EXPECT_EQ(luaL_loadstring(L, ("return " + source).c_str()), LUA_OK);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK) << lua_tostring(L, -1);
        LuaObject value(L, -1);
        lua_pop(L, 1);
        return value;
    }

    // A Lua table as sorted "key=value" text, nested tables in braces.
    std::string Dump(const LuaObject &value)
    {
        value.Push(L);
        std::string text = DumpTop();
        lua_pop(L, 1);
        return text;
    }

    std::string DumpTop()
    {
        if (!lua_istable(L, -1))
            return lua_isstring(L, -1) ? "'" + std::string(lua_tostring(L, -1)) + "'"
                                       : luaL_typename(L, -1);
        std::vector<std::string> entries;
        lua_pushnil(L);
        while (lua_next(L, -2))
        {
            lua_pushvalue(L, -2);
            const std::string key = lua_tostring(L, -1);
            lua_pop(L, 1);
            entries.push_back(key + "=" + DumpTop());
            lua_pop(L, 1);
        }
        std::sort(entries.begin(), entries.end());
        std::string text = "{";
        for (size_t i = 0; i < entries.size(); ++i)
            text += (i ? " " : "") + entries[i];
        return text + "}";
    }

    std::string Format(SpecManager &specs, const std::string &type, const LuaObject &table,
                       Error &error)
    {
        StrBuf out;
        specs.FormatForm(type, table, out, &error, L);
        return out.Text();
    }

    Error e;
    zvscript host{1, 20191, &e};
    lua_State *L = nullptr;
    SpecManager specs;
};

} // namespace

// Every built-in definition reads without error in the client library's
// Spec, with the field count it was written with; the "stream" ParentView
// field's code text "NNN" reads as code 0.
TEST_F(SpecManagerTest, BuiltInDefinitionsReadInTheSpecParser)
{
    struct Expect
    {
        const char *type;
        int fields;
    };
    const Expect expected[] = {
        {"branch", 7},  {"change", 13}, {"client", 18}, {"depot", 10},  {"group", 14},
        {"job", 5},     {"label", 9},   {"ldap", 19},   {"protect", 3}, {"remote", 12},
        {"repo", 10},   {"server", 16}, {"spec", 8},    {"stream", 15}, {"triggers", 1},
        {"typemap", 1}, {"user", 10},
    };
    ASSERT_EQ(ZVLua::specBuiltInCount, 17);
    for (int i = 0; i < ZVLua::specBuiltInCount; ++i)
    {
        const ZVLua::SpecBuiltIn &builtIn = ZVLua::specBuiltIns[i];
        SCOPED_TRACE(builtIn.type);
        EXPECT_STREQ(builtIn.type, expected[i].type);
        EXPECT_TRUE(specs.HasDefinition(builtIn.type));
        Error error;
        Spec spec(builtIn.definition, nullptr, &error);
        EXPECT_FALSE(error.Test()) << Text(error);
        EXPECT_EQ(spec.Count(), expected[i].fields);
        for (int n = 0; n < spec.Count(); ++n)
        {
            const SpecField *f = spec.Get(n);
            if (std::string(builtIn.type) == "stream" && f->tag == "ParentView")
            {
                EXPECT_EQ(f->code, 0);
                EXPECT_EQ(f->opt, SpecField::SDO_REQUIRED);
                EXPECT_STREQ(f->values.Text(), "noinherit/inherit");
                EXPECT_STREQ(f->presets.Text(), "inherit");
            }
            else
                EXPECT_GT(f->code, 0) << f->tag.Text();
        }
    }
    EXPECT_FALSE(specs.HasDefinition("nosuchform"));
}

// A form of each built-in type with a value in every field: formatted from
// a Lua table, parsed back into a new table and formatted again gives the
// same text, which is the text SpecDataTable writes from the same values.
TEST_F(SpecManagerTest, EveryBuiltInTypeFormatsAndParsesBackToTheSameText)
{
    for (int i = 0; i < ZVLua::specBuiltInCount; ++i)
    {
        const ZVLua::SpecBuiltIn &builtIn = ZVLua::specBuiltIns[i];
        SCOPED_TRACE(builtIn.type);
        Error error;
        Spec spec(builtIn.definition, nullptr, &error);
        ASSERT_FALSE(error.Test());

        lua_newtable(L);
        StrBufDict dict;
        for (int n = 0; n < spec.Count(); ++n)
        {
            const SpecField *f = spec.Get(n);
            if (f->IsList())
            {
                lua_newtable(L);
                for (int k = 0; k < 2; ++k)
                {
                    const std::string v = SampleValue(f, k);
                    lua_pushstring(L, v.c_str());
                    lua_rawseti(L, -2, k + 1);
                    dict.SetVar(f->tag.Text(), k, StrRef(v.c_str()));
                }
            }
            else
            {
                const std::string v = SampleValue(f, 0);
                lua_pushstring(L, v.c_str());
                dict.SetVar(f->tag.Text(), v.c_str());
            }
            lua_setfield(L, -2, f->tag.Text());
        }
        LuaObject table(L, -1);
        lua_pop(L, 1);

        const std::string text = Format(specs, builtIn.type, table, error);
        ASSERT_FALSE(error.Test()) << Text(error);
        for (int n = 0; n < spec.Count(); ++n)
            EXPECT_NE(text.find(std::string(spec.Get(n)->tag.Text()) + ":"), std::string::npos)
                << spec.Get(n)->tag.Text() << "\n"
                << text;

        StrBuf oracle;
        SpecDataTable data(&dict);
        spec.Format(&data, &oracle);
        EXPECT_EQ(text, oracle.Text());

        LuaObject parsed = specs.ParseForm(builtIn.type, text.c_str(), &error, L);
        ASSERT_FALSE(error.Test()) << Text(error) << "\n" << text;
        ASSERT_EQ(parsed.Type(), LUA_TTABLE);
        EXPECT_EQ(Format(specs, builtIn.type, parsed, error), text);
        EXPECT_FALSE(error.Test()) << Text(error);
    }
}

// A "client" form before any command ran; a list with a gap ends at it; a
// number where a string is expected leaves the field out.
TEST_F(SpecManagerTest, FormatsOnlyStringsAndListsUpToAGap)
{
    LuaObject client =
        Eval("{Client='ws1', Root='/home/u/ws', Owner=5, Options='allwrite noclobber',"
             " View={[1]='//depot/... //ws1/...', [3]='//depot/x/... //ws1/x/...'},"
             " AltRoots='not a list'}");
    Error error;
    EXPECT_EQ(Format(specs, "client", client, error),
              "Client:\tws1\n\nRoot:\t/home/u/ws\n\nOptions:\tallwrite noclobber\n\n"
              "View:\n\t//depot/... //ws1/...\n");
    EXPECT_FALSE(error.Test());

    LuaObject parsed = specs.ParseForm(
        "client",
        "Client:\tws1\nRoot:\t/r\nOptions:\tallwrite\nDescription:\n\tTwo\n\tlines.\n"
        "View:\n\t//depot/a/... //ws1/a/...\n\t\"//depot/b c/...\" \"//ws1/b c/...\"\n",
        &error, L);
    EXPECT_FALSE(error.Test()) << Text(error);
    EXPECT_EQ(Dump(parsed), "{Client='ws1' Description='Two\nlines.\n' Options='allwrite' "
                            "Root='/r' View={1='//depot/a/... //ws1/a/...' 2='\"//depot/b "
                            "c/...\" \"//ws1/b c/...\"'}}");
}

// The spec machinery's errors and the missing definitions reach the caller.
TEST_F(SpecManagerTest, ErrorsReachTheCaller)
{
    struct Case
    {
        const char *type;
        const char *text; // null: format an empty table instead
        const char *message;
    };
    const Case cases[] = {
        {"nosuch", nullptr, "No specdef available. Cannot convert hash to a Quarnel form"},
        {"nosuch", "Client:\tx\n", "No specdef available. Cannot convert Quarnel form to a hash"},
        {"client", "Client:\tx\nNoSuchField:\ty\nRoot:\t/r\n", "NoSuchField"},
        {"client", "Client:\tx\n", "Root"},
        {"client", "Client:\tx\nRoot:\t/r\nLineEnd:\tsideways\n", "LineEnd"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + (c.text ? c.text : "(format)"));
        Error error;
        if (c.text)
        {
            LuaObject parsed = specs.ParseForm(c.type, c.text, &error, L);
            EXPECT_TRUE(parsed.IsNil());
        }
        else
            EXPECT_EQ(Format(specs, c.type, Eval("{Client='x'}"), error), "");
        EXPECT_EQ(error.GetSeverity(), E_FAILED);
        EXPECT_NE(Text(error).find(c.message), std::string::npos) << Text(error);
    }
}

// A registered definition replaces the built-in one until the built-ins
// are restored.
TEST_F(SpecManagerTest, RegisteredDefinitionsAndRestore)
{
    LuaObject table = Eval("{Client='ws1', Root='/r'}");
    Error error;
    specs.RegisterDefinition("client", "Client;code:301;rq;ro;len:32;;");
    specs.RegisterDefinition("extra", "Name;code:1;;");
    EXPECT_EQ(Format(specs, "client", table, error), "Client:\tws1\n");
    specs.RestoreBuiltIns();
    EXPECT_FALSE(specs.HasDefinition("extra"));
    EXPECT_EQ(Format(specs, "client", table, error), "Client:\tws1\n\nRoot:\t/r\n");
    EXPECT_FALSE(error.Test());
}

TEST_F(SpecManagerTest, SplitIndexedName)
{
    struct Case
    {
        const char *name, *base, *index;
    } cases[] = {
        {"View0", "View", "0"}, {"Files12,3", "Files", "12,3"},
        {"Name", "Name", ""},   {"123", "123", ""},
        {"0,1", "0,1", ""},     {"a1b2", "a1b", "2"},
        {"", "", ""},
    };
    for (const Case &c : cases)
    {
        StrBuf base, index;
        SpecManager::SplitIndexedName(StrRef(c.name), base, index);
        EXPECT_STREQ(base.Text(), c.base) << c.name;
        EXPECT_STREQ(index.Text(), c.index) << c.name;
    }
}

// Tagged output into Lua tables: indexed names become 1-based arrays, a
// name given twice is kept under the name followed by "s", digits alone
// are a plain key, and the record's own definition texts stay out.
TEST_F(SpecManagerTest, TaggedOutputBecomesATable)
{
    struct Case
    {
        std::vector<std::pair<const char *, const char *>> vars;
        const char *table;
    };
    const Case cases[] = {
        {{{"View0", "a"}, {"View1", "b"}}, "{View={1='a' 2='b'}}"},
        {{{"depotFile", "x"}, {"depotFile", "y"}}, "{depotFile='x' depotFiles='y'}"},
        {{{"how0,1", "m"}, {"how0,0", "n"}, {"how1,0", "o"}}, "{how={1={1='n' 2='m'} 2={1='o'}}}"},
        {{{"123", "digits"}}, "{123='digits'}"},
        {{{"specdef", "Client;;"},
          {"func", "client-FstatInfo"},
          {"specFormatted", ""},
          {"code", "stat"}},
         "{code='stat'}"},
        // A plain value first: the indexed one keeps its whole name.
        {{{"rev", "4"}, {"rev0", "3"}}, "{rev0='3' rev='4'}"},
        // A level already holding a value keeps it.
        {{{"x0", "v"}, {"x0,1", "w"}}, "{x0,1='w' x={1='v'}}"},
    };
    for (const Case &c : cases)
    {
        StrBufDict dict;
        for (const auto &v : c.vars)
            dict.SetVar(v.first, v.second);
        EXPECT_EQ(Dump(specs.TaggedToTable(&dict, L)), c.table) << c.vars[0].first;
    }
}

// A tagged form record: through its definition into a table, with the
// extra tags it names; a definition that does not read gives nil.
TEST_F(SpecManagerTest, TaggedFormToTable)
{
    StrBufDict dict;
    dict.SetVar("Client", "ws1");
    dict.SetVar("Root", "/r");
    dict.SetVar("View0", "//depot/... //ws1/...");
    dict.SetVar("View1", "-//depot/x/... //ws1/x/...");
    dict.SetVar("extraTag0", "Extra");
    dict.SetVar("extraTag1", "Missing");
    dict.SetVar("extraTag3", "Skipped");
    dict.SetVar("Extra", "e");
    dict.SetVar("Skipped", "s");
    const std::string definition = ZVLua::specBuiltIns[2].definition;
    EXPECT_EQ(Dump(specs.TaggedFormToTable(&dict, definition, L)),
              "{Client='ws1' Extra='e' Root='/r' View={1='//depot/... //ws1/...' "
              "2='-//depot/x/... //ws1/x/...'}}");
    EXPECT_TRUE(specs.TaggedFormToTable(&dict, "Client;type:nosuchtype;;", L).IsNil());
}

// The stream form before the server sent its own definition: ParentView
// (code text "NNN") formats and parses like any other field.
TEST_F(SpecManagerTest, AStreamFormWithTheBuiltInDefinition)
{
    const char *text = "Stream:\t//streams/main\n\nOwner:\tu\n\nName:\tmain\n\nParent:\tnone\n\n"
                       "Type:\tmainline\n\nParentView:\tinherit\n\nPaths:\n\tshare ...\n";
    Error error;
    LuaObject parsed = specs.ParseForm("stream", text, &error, L);
    ASSERT_FALSE(error.Test()) << Text(error);
    EXPECT_EQ(Dump(parsed), "{Name='main' Owner='u' Parent='none' ParentView='inherit' "
                            "Paths={1='share ...'} Stream='//streams/main' Type='mainline'}");
    EXPECT_EQ(Format(specs, "stream", parsed, error), text);
    // Without a type the field is a word field: its value list is not a
    // select's, so the form parser takes any single word.
    const std::string other =
        std::string(text).replace(std::string(text).find("inherit"), 7, "noinherit");
    parsed = specs.ParseForm("stream", other.c_str(), &error, L);
    EXPECT_FALSE(error.Test()) << Text(error);
    EXPECT_EQ(Format(specs, "stream", parsed, error), other);
}

// Above debug level 2 every stored tagged variable is traced on standard
// error; at level 2 nothing is written.
TEST_F(SpecManagerTest, TaggedFieldTraceAboveLevelTwo)
{
    StrBufDict dict;
    dict.SetVar("code", "stat");
    dict.SetVar("code", "again");
    dict.SetVar("how1,0", "m");
    dict.SetVar("rev", "4");
    dict.SetVar("rev0", "3");
    for (int level : {2, 3})
    {
        specs.SetDebugLevel(level);
        ::testing::internal::CaptureStderr();
        specs.TaggedToTable(&dict, L);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  level == 2 ? ""
                             : "... code -> stat\n... codes -> again\n... how -> [1][0] = m\n"
                               "... rev -> 4\n... rev0 -> 3\n");
    }
}

} // namespace specmanager_test

// Tests of spec definitions and form text: the definition reader (the job
// definition, options, kinds and their errors), Spec::Format and Spec::Parse
// on the forms they write and read, round trips through both, the scanner's
// syntax errors with their line, the base SpecData's words, and SpecField's
// select and preset lookups.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/spec.h"
#include "support/specdatatable.h"
#include "support/strbufdict.h"
#include "support/strdict.h"

namespace spec_test
{

namespace
{

// Drives Spec from definition strings through Format, Parse and the SpecData classes, and compares
// the results as plain text. In the table tests each row makes its own Error and Spec, and
// SCOPED_TRACE names the row when a check fails. Values pass through a SpecDataTable, whose
// dictionary a test fills before Format or inspects after Parse; list entries stand there under
// the tag and a number, such as List0. Errors gather in the Error passed along, and Messages turns
// them into the text that is compared.
const char jobDefinition[] = "Job;code:101;rq;len:32;;Status;code:102;type:select;rq;len:10;pre:"
                             "open;val:open/suspended/closed;;";

// Copies by length, so the result does not depend on where a terminating zero stands.
std::string Str(const StrPtr &s)
{
    return std::string(s.Text(), s.Length());
}

// EF_NEWLINE ends the text with a line end, so expected messages carry a final "\n". An Error
// without messages gives an empty string, which the tables use for success.
std::string Messages(const Error &e)
{
    StrBuf text;
    e.Fmt(&text, Error::EF_NEWLINE);
    return Str(text);
}

std::string Var(StrDict &dict, const char *name)
{
    StrPtr *v = dict.GetVar(name);
    return v ? Str(*v) : "<none>";
}

TEST(Spec, JobDefinition)
{
    Error e;
    Spec spec(jobDefinition, "", &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    ASSERT_EQ(spec.Count(), 2);
    // Fields are numbered from 0 to Count() - 1, and an index past the end gives null.
    EXPECT_EQ(spec.Get(2), nullptr);

    SpecField *job = spec.Get(0);
    EXPECT_EQ(Str(job->tag), "Job");
    EXPECT_EQ(job->type, SpecField::SFT_WORD);
    EXPECT_EQ(job->opt, SpecField::SDO_REQUIRED);
    EXPECT_EQ(job->maxLength, 32);
    EXPECT_EQ(job->code, 101);
    EXPECT_EQ(job->index, 0);

    SpecField *status = spec.Get(1);
    EXPECT_EQ(Str(status->tag), "Status");
    EXPECT_EQ(status->type, SpecField::SFT_SELECT);
    EXPECT_EQ(status->opt, SpecField::SDO_REQUIRED);
    EXPECT_EQ(status->maxLength, 10);
    EXPECT_EQ(status->code, 102);
    EXPECT_EQ(Str(status->values), "open/suspended/closed");
    // The entry "open" in pre: has no name before a slash, so it is the preset given when no name
    // is asked for.
    EXPECT_EQ(Str(status->PresetFor(nullptr)), "open");
}

TEST(Spec, DefinitionAttributes)
{
    // The expected kinds and options are plain numbers compared with the field's members. For opt
    // the rows show how the flags combine: rq alone gives 2, ro alone 4, both together 5, and z
    // gives 6 even with rq and ro after it.
    struct Case
    {
        const char *name, *definition;
        int type, opt, fmt, open, code, nWords, maxWords;
        const char *error; // the formatted message, or null
    } cases[] = {
        {"defaults", "A", 0, 0, 0, 0, 0, 1, 0, nullptr},
        {"rq and ro make a key", "A;rq;ro", 0, 5, 0, 0, 0, 1, 0, nullptr},
        {"ro alone", "A;ro;;", 0, 4, 0, 0, 0, 1, 0, nullptr},
        {"rq alone", "A;rq", 0, 2, 0, 0, 0, 1, 0, nullptr},
        {"z makes empty", "A;z;rq;ro", 0, 6, 0, 0, 0, 1, 0, nullptr},
        {"required and ro", "A;opt:required;ro", 0, 5, 0, 0, 0, 1, 0, nullptr},
        {"default stays with rq", "A;opt:default;rq", 0, 1, 0, 0, 0, 1, 0, nullptr},
        {"every kind", "A;type:bulk;fmt:C;open:propagate", 7, 0, 4, 2, 0, 1, 0, nullptr},
        {"words", "A;type:wlist;words:2;maxwords:3;code:7", 1, 0, 0, 0, 7, 2, 3, nullptr},
        {"unknown format ignored", "A;fmt:X", 0, 0, 0, 0, 0, 1, 0, nullptr},
        {"unknown key ignored", "A;colour:red", 0, 0, 0, 0, 0, 1, 0, nullptr},
        {"unknown type", "A;type:words", 0, 0, 0, 0, 0, 1, 0,
         "Unknown type 'words' for field 'A'."},
        {"unknown option", "A;opt:sometimes", 0, 0, 0, 0, 0, 1, 0,
         "Unknown option 'sometimes' for field 'A'."},
        {"unknown open", "A;open:wide", 0, 0, 0, 0, 0, 1, 0,
         "Unknown option 'wide' for field 'A'."},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        Spec spec(c.definition, "", &e);
        // The field is counted even when one of its attributes is faulty, so this holds for the
        // error rows too.
        ASSERT_EQ(spec.Count(), 1);
        SpecField *f = spec.Get(0);
        if (c.error)
        {
            EXPECT_EQ(Messages(e), std::string(c.error) + "\n");
            EXPECT_EQ(e.GetSeverity(), E_FAILED);
            // Error rows check only the message and its severity; their number columns are not
            // compared.
            continue;
        }
        EXPECT_FALSE(e.Test()) << Messages(e);
        EXPECT_EQ(Str(f->tag), "A");
        EXPECT_EQ(f->type, c.type);
        EXPECT_EQ(f->opt, c.opt);
        EXPECT_EQ(f->fmt, c.fmt);
        EXPECT_EQ(f->open, c.open);
        EXPECT_EQ(f->code, c.code);
        EXPECT_EQ(f->nWords, c.nWords);
        EXPECT_EQ(f->maxWords, c.maxWords);
    }
}

// B's unknown type ends the reading, so C is never added, while B itself stays in the list.
TEST(Spec, DefinitionStopsAtTheFirstError)
{
    Error e;
    Spec spec("A;;B;type:nope;;C;;", "", &e);
    EXPECT_TRUE(e.CheckId(MsgDb::UnknownTypeTypeFieldField));
    ASSERT_EQ(spec.Count(), 2); // A, and B as far as it was read
    // Without a code: attribute the code is the field's position, so B, the second field, has 1;
    // the lone A in DefinitionAttributes has 0.
    EXPECT_EQ(spec.Get(1)->code, 1);
}

// Fields of every kind for the formatting and parsing cases.
const char formDefinition[] =
    "Word;type:word;;List;type:wlist;;Lines;type:llist;fmt:C;;Text;type:text;;"
    "Pick;type:select;val:a/b;;Dflt;opt:default;;Empty;type:wlist;z;;Line;type:line;;";

TEST(Spec, Format)
{
    // A list entry that is empty is left out unless it has a comment: List1 without one
    // disappears, but with ListComment1=own it becomes a line "##own". A line end inside a value
    // starts a new indented line.
    struct Case
    {
        const char *name;
        const char *vars; // name=value pairs, "|"-separated
        const char *form;
    } cases[] = {
        {"word with a comment", "Word=x|WordComment=note", "Word:\tx\t# note\n"},
        {"comment marks dropped", "Word=x|WordComment=## note", "Word:\tx\t#  note\n"},
        {"list", "List0=a|List1=b", "List:\n\ta\n\tb\n"},
        {"list skips empty entries", "List0=a|List1=|List2=b", "List:\n\ta\n\tb\n"},
        {"list comments", "List0=a|ListComment0=one|List1=|ListComment1=own",
         "List:\n\ta\t# one\n\t##own\n"},
        {"list comments in format C", "Lines0=a|LinesComment0=one", "Lines:\n\ta\t##one\n"},
        {"first list value of lines", "List0=a\nb", "List:\n\ta\n\tb\n"},
        {"text", "Text=l1\nl2", "Text:\n\tl1\n\tl2\n"},
        {"text with its line end", "Text=l1\n", "Text:\n\tl1\n"},
        {"fields apart", "Word=x|List0=a", "Word:\tx\n\nList:\n\ta\n"},
        {"no values: the default and empty tags", "", "Dflt:\n\nEmpty:\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        Spec spec(formDefinition, "", &e);
        ASSERT_FALSE(e.Test());
        SpecDataTable data;
        std::string vars = c.vars;
        // Takes one pair from the front each turn. For "Word=x|WordComment=note" the bar is at 6,
        // so the pair is "Word=x" and "WordComment=note" is left. Without a bar the pair is the
        // whole rest and vars becomes empty, which ends the loop.
        while (!vars.empty())
        {
            const size_t bar = vars.find('|');
            const std::string pair = vars.substr(0, bar);
            vars = bar == std::string::npos ? "" : vars.substr(bar + 1);
            const size_t eq = pair.find('=');
            StrBuf name(pair.substr(0, eq).c_str()), value(pair.substr(eq + 1).c_str());
            data.Dict()->SetVar(name, value);
        }
        StrBuf out;
        spec.Format(&data, &out);
        // The row without variables already lists both tag lines and has no field before them, so
        // it gets no addition. For the others "Word:\tx\n" grows to
        // "Word:\tx\n\nDflt:\n\nEmpty:\n", with a blank line between fields.
        std::string want = c.form;
        // The default and empty fields come out as tag lines in every form.
        if (std::string(c.vars).size()) want += "\nDflt:\n\nEmpty:\n";
        EXPECT_EQ(Str(out), want);
    }
}

TEST(Spec, FormatStartsWithTheComment)
{
    Error e;
    Spec spec(jobDefinition, "# A job.\n", &e);
    SpecDataTable data;
    data.Dict()->SetVar("Job", "job1");
    StrBuf out;
    spec.Format(&data, &out);
    // Status has no value and is left out although it is required: Format takes no Error, and the
    // check for required fields is made by Parse when validating. A blank line parts the comment
    // from the first field.
    EXPECT_EQ(Str(out), "# A job.\n\nJob:\tjob1\n");
}

// With validate at 1 the rows expect select values to be checked and missing required fields to be
// reported; with 0 neither happens. A null var leaves only the messages to be compared.
struct ParseCase
{
    const char *name;
    const char *form;
    int validate;
    const char *messages; // formatted, newest first; "" for none
    const char *var;      // one variable to check, or null
    const char *value;
};

// Runs one row. A failed assertion returns from this function only, so the caller's loop goes on
// with the next row. The Error is known to be empty before Parse, so the messages compared come
// from Parse alone.
void CheckParse(const char *definition, const ParseCase &c)
{
    SCOPED_TRACE(c.name);
    Error e;
    Spec spec(definition, "", &e);
    ASSERT_FALSE(e.Test());
    SpecDataTable data;
    spec.Parse(c.form, &data, &e, c.validate);
    EXPECT_EQ(Messages(e), c.messages);
    if (c.var)
    {
        EXPECT_EQ(Var(*data.Dict(), c.var), c.value);
    }
}

TEST(Spec, ParseJobForms)
{
    const ParseCase cases[] = {
        {"select value as written", "Job: j\nStatus: SUSPENDED\n", 1, "", "Status", "suspended"},
        {"select value not checked", "Job: j\nStatus: SUSPENDED\n", 0, "", "Status", "SUSPENDED"},
        {"select value refused", "Job: j\nStatus: other\n", 1,
         "Error detected at line 2.\nValue for field 'Status' must be one of "
         "open/suspended/closed.\n",
         "Job", "j"},
        {"tags without case", "job:\tx", 1, "Missing required field 'Status'.\n", "Job", "x"},
        {"required only when validating", "job:\tx", 0, "", "Job", "x"},
        {"second value", "Job: a\n\tb\nStatus: open\n", 0,
         "Error detected at line 2.\nToo many entries for field 'Job'.\n", "Job", "a"},
        {"unknown field", "Job: a\nColour: red\n", 0,
         "Error detected at line 2.\nUnknown field name 'Colour'.\n", "Job", "a"},
        {"open quote", "Job: \"a b\n\nStatus: open\n", 0,
         "Error detected at line 4.\nNo matching end quote in '\"a b'.\n", nullptr, nullptr},
        {"syntax error", "Job a\n", 0, "Error detected at line 1.\nSyntax error in 'Job'.\n",
         nullptr, nullptr},
        {"quoted value", "Job: \"a # b\" \nStatus: open", 1, "", "Job", "\"a # b\""},
        {"comments skipped", "# a form\nJob: a # single\nStatus: open\n", 1, "", "Job", "a"},
        {"value on its own line", "Job:\n\tj1\nStatus:\topen\n", 1, "", "Job", "j1"},
        {"empty form", "", 0, "", nullptr, nullptr},
    };
    for (const ParseCase &c : cases)
        CheckParse(jobDefinition, c);
}

TEST(Spec, ParseOtherKinds)
{
    // Text loses one leading tab per line and keeps the blanks after it, so "\t  l2" gives "  l2".
    // Empty lines inside a text stay, those at its end are dropped. In a list the whole line is
    // one entry, so "b c" is not split. The tag line "Empty:" alone satisfies the required field,
    // whereas an empty form does not.
    const ParseCase cases[] = {
        {"text lines", "Text:\n\tline one\n\n\tline two\n\n", 0, "", "Text",
         "line one\n\nline two\n"},
        {"text then a field", "Text:\n\tl1\n\t  l2\nWord: w\n", 0, "", "Text", "l1\n  l2\n"},
        {"text on the tag line", "Text: l1", 0, "", "Text", "l1\n"},
        {"list values", "List:\n\ta\n\tb c\n", 0, "", "List1", "b c"},
        {"list comment after a value", "List:\n\ta ## one\n\tb\n", 0, "", "ListComment0", "## one"},
        {"list comment on its own line", "List:\n\t## own\n\tb\n", 0, "", "ListComment0", "## own"},
        {"empty list counts as given", "Empty:\n", 1, "", nullptr, nullptr},
        {"empty list still required", "", 1, "Missing required field 'Empty'.\n", nullptr, nullptr},
    };
    for (const ParseCase &c : cases)
        CheckParse(formDefinition, c);
}

// A form written by Format and read back by Parse gives the same values,
// so formatting it again gives the same text.
TEST(Spec, RoundTrips)
{
    // Each form has to be spelled exactly as Format writes it, with a tab after the tag, one blank
    // line between fields and a lone tab for an empty text line. A form that Parse accepts but
    // Format spells differently would fail the comparison.
    struct Case
    {
        const char *name;
        const char *definition;
        const char *form;
    } cases[] = {
        {"job", jobDefinition, "Job:\tjob000123\n\nStatus:\tclosed\n"},
        {"kinds", formDefinition,
         "Word:\tw\n\nList:\n\ta\n\t\"b c\"\n\nLines:\n\tline one\n\tline "
         "two\n\nText:\n\tl1\n\t\n\t  l3\n\n"
         "Pick:\tb\n\nDflt:\n\nEmpty:\n\nLine:\ta whole line\n"},
        {"list comments in format C", "Lines;type:llist;fmt:C;;",
         "Lines:\n\ta\t##one\n\t##own\n\tb\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        Spec spec(c.definition, "", &e);
        SpecDataTable data;
        spec.Parse(c.form, &data, &e, 1);
        // The definition and the form report into the same Error, so a faulty definition stops the
        // row here as well.
        ASSERT_FALSE(e.Test()) << Messages(e);
        StrBuf out;
        spec.Format(&data, &out);
        EXPECT_EQ(Str(out), c.form);
    }
}

// Values written by Format are read back by Parse: the single-"#" comments
// Format writes are skipped, "##" comments of format C stay.
TEST(Spec, FormattedValuesReadBack)
{
    // The two lists differ where a value changes on the way: a text gains its final line end, and
    // the plain comment of a word is lost.
    struct Case
    {
        const char *name;
        const char *definition;
        const char *vars; // name=value pairs, "|"-separated
        const char *read; // the variables read back, likewise
    } cases[] = {
        {"job", jobDefinition, "Job=job000123|Status=closed", "Job=job000123|Status=closed"},
        {"word with a comment", formDefinition, "Word=x|WordComment=note", "Word=x"},
        {"word with blanks", formDefinition, "Word=a b", "Word=a b"},
        {"list", formDefinition, "List0=a|List1=b c", "List0=a|List1=b c"},
        {"list comment in format C", formDefinition, "Lines0=a|LinesComment0=one",
         "Lines0=a|LinesComment0=##one|Lines1="}, // the comment takes an entry
        {"text", formDefinition, "Text=l1\nl2", "Text=l1\nl2\n"},
        {"text with an empty line", formDefinition, "Text=line one\n\nline two\n",
         "Text=line one\n\nline two\n"},
        {"line", formDefinition, "Line=a whole line", "Line=a whole line"},
    };
    // Splits at each "|" and then at the first "=", so "List0=a|List1=b c" gives the pairs (List0,
    // a) and (List1, b c). The same splitting serves the variables to write and those expected
    // back.
    auto pairs = [](std::string vars)
    {
        std::vector<std::pair<std::string, std::string>> out;
        while (!vars.empty())
        {
            const size_t bar = vars.find('|');
            const std::string pair = vars.substr(0, bar);
            vars = bar == std::string::npos ? "" : vars.substr(bar + 1);
            const size_t eq = pair.find('=');
            out.emplace_back(pair.substr(0, eq), pair.substr(eq + 1));
        }
        return out;
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        Spec spec(c.definition, "", &e);
        ASSERT_FALSE(e.Test());
        SpecDataTable written;
        for (const auto &[name, value] : pairs(c.vars))
            written.Dict()->SetVar(StrBuf(name.c_str()), StrBuf(value.c_str()));
        StrBuf form;
        spec.Format(&written, &form);
        // A second, empty table makes sure that the values checked come from the form and not from
        // the ones set above.
        SpecDataTable read;
        spec.Parse(form.Text(), &read, &e, 1);
        ASSERT_FALSE(e.Test()) << Messages(e) << Str(form);
        const auto expected = pairs(c.read);
        for (const auto &[name, value] : expected)
            EXPECT_EQ(Var(*read.Dict(), name.c_str()), value) << name;
        // The count catches variables beyond the expected ones. For "Word=x|WordComment=note" only
        // Word may come back, and the bare tag lines of Dflt and Empty must not add any.
        EXPECT_EQ(read.Dict()->VarCount(), static_cast<int>(expected.size())) << Str(form);
    }
}

TEST(Spec, GivenDictionary)
{
    Error e;
    Spec spec(jobDefinition, "", &e);
    StrBufDict dict;
    {
        // Given a dictionary, the table stores into that one, and the inner block destroys the
        // table before the values are read.
        SpecDataTable data(&dict);
        spec.Parse("Job: j9\nStatus: open\n", &data, &e, 1);
        ASSERT_FALSE(e.Test());
    }
    EXPECT_EQ(Var(dict, "Job"), "j9"); // the dictionary outlives the table
    EXPECT_EQ(Var(dict, "Status"), "open");
}

// SpecData subclasses on the word side.
class WordData : public SpecData
{
public:
    // Holds a single value, so an index other than 0, or a call before Set, answers 0 words. The
    // pointers lead into keep and are good only until the next Set changes those strings. The list
    // ends with a null entry, so w needs room for count + 1 pointers.
    int Get(SpecField *f, int i, char **w, const char **comment) override
    {
        if (i || !stored) return 0;
        for (int n = 0; n < count; ++n)
            w[n] = const_cast<char *>(keep[n].c_str());
        w[count] = nullptr;
        return count;
    }
    // Counts the words up to the null entry. keep has SpecData::maxWords places, so the caller
    // must not pass more than that.
    void Set(SpecField *f, int i, char **w, Error *e) override
    {
        count = 0;
        for (; w[count]; ++count)
            keep[count] = w[count];
        stored = true;
    }
    std::string keep[SpecData::maxWords];
    int count = 0;
    bool stored = false;
};

TEST(SpecData, Words)
{
    // words: sets the least number and maxwords: lets more through: with 1 and 3, "x y" is stored
    // as two words, while words:2 alone refuses a single "x". Joining puts quotes around an empty
    // word and around "#z", and a quoted "a b" counts as one word. A line field is not split, so
    // its double blank and "#" survive.
    struct Case
    {
        const char *name, *definition, *value;
        int count;           // words stored, or -1 for the word-count error
        const char *fetched; // the value joined again
    } cases[] = {
        {"one word", "A", " x ", 1, "x"},
        {"quoted word", "A", "\"a b\"", 1, "\"a b\""},
        {"too many", "A", "x y", -1, nullptr},
        {"too few", "A;words:2", "x", -1, nullptr},
        {"two words", "A;words:2", "x \"\"", 2, "x \"\""},
        {"up to maxwords", "A;words:1;maxwords:3", "x y", 2, "x y"},
        {"maxwords reached", "A;words:1;maxwords:3", "x y #z", 3, "x y \"#z\""},
        {"at most ten words are taken", "A;type:wlist;words:1;maxwords:20",
         "1 2 3 4 5 6 7 8 9 10 11", 10, "1 2 3 4 5 6 7 8 9 10"},
        {"a line is one word", "A;type:line", "a  b # c", 1, "a  b # c"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        Error e;
        Spec spec(c.definition, "", &e);
        WordData data;
        StrRef value(c.value);
        data.StoreValue(spec.Get(0), 0, &value, &e);
        if (c.count < 0)
        {
            EXPECT_EQ(Messages(e), "Wrong number of words for field 'A'.\n");
            // After a word-count error there is no stored value to fetch.
            continue;
        }
        ASSERT_FALSE(e.Test()) << Messages(e);
        EXPECT_EQ(data.count, c.count);
        // Starts as non-null to show that FetchValue clears it, since WordData::Get never touches
        // the comment.
        const char *comment = "x";
        StrPtr *fetched = data.FetchValue(spec.Get(0), 0, &comment);
        ASSERT_TRUE(fetched);
        EXPECT_EQ(Str(*fetched), c.fetched);
        EXPECT_EQ(comment, nullptr);
    }
}

TEST(SpecData, BaseOperations)
{
    Error e;
    Spec spec("A", "", &e);
    SpecData data;
    StrRef value("x");
    data.StoreValue(spec.Get(0), 0, &value, &e);
    EXPECT_EQ(Messages(e), "SpecData::Set called!\n");
    EXPECT_EQ(e.GetSeverity(), E_FATAL);
    // A comment goes nowhere without TakeComment.
    Error quiet;
    // A separate Error is needed because e already holds the fatal message from StoreValue.
    data.StoreComment(spec.Get(0), 0, &value, 1, &quiet);
    EXPECT_FALSE(quiet.Test());
    const char *comment;
    // The base Get ends the process, so the call runs as a death test in a child process, which
    // must print this message.
    EXPECT_DEATH(data.FetchValue(spec.Get(0), 0, &comment), "SpecData::Get called!");
}

// A data that has no place for a field answers "Unknown field name".
class NoPlaceData : public SpecDataTable
{
public:
    // Refuses Status alone; other fields go on to the table and are stored as usual.
    void StoreValue(SpecField *f, int i, const StrPtr *value, Error *e) override
    {
        if (f->tag == StrRef("Status"))
            e->Set(MsgDb::UnknownFieldName) << f->tag;
        else
            SpecDataTable::StoreValue(f, i, value, e);
    }
};

TEST(Spec, MissingBuiltinField)
{
    Error e;
    Spec spec(jobDefinition, "", &e);
    NoPlaceData data;
    spec.Parse("Job: j\n\nStatus: open\n", &data, &e, 0);
    EXPECT_EQ(Messages(e), "Error detected at line 3.\nSpec is missing builtin field: 'Status'\n");
    ASSERT_EQ(e.GetErrorCount(), 2);
    // Ids are kept oldest first, while the formatted text shows the newest first, so id 0 is the
    // message printed last.
    EXPECT_TRUE(e.GetId(0)->Matches(MsgDm2::SpecMissingBuiltinField));
}

TEST(SpecField, SelectAndPresets)
{
    Error e;
    Spec spec("S;type:select;val:Open/Closed;pre:first/one,plain,second/two;;W;pre:any/thing;;"
              "N;type:select;;",
              "", &e);
    SpecField *s = spec.Get(0);
    struct Case
    {
        // A match ignores case and rewrites the value to the definition's spelling, so "CLOSED"
        // becomes "Closed". The whole word must match: "Ope" is refused and left as it was.
        const char *given, *stored;
        int answer;
    } selects[] = {{"open", "Open", 1}, {"CLOSED", "Closed", 1}, {"Ope", "Ope", 0}, {"", "", 0}};
    for (const Case &c : selects)
    {
        StrBuf v(c.given);
        EXPECT_EQ(s->MatchSelectValue(v), c.answer) << c.given;
        EXPECT_EQ(Str(v), c.stored) << c.given;
    }
    // A field that is not a select, or a select without val:, accepts every value.
    StrBuf any("anything");
    EXPECT_EQ(spec.Get(1)->MatchSelectValue(any), 1);
    EXPECT_EQ(spec.Get(2)->MatchSelectValue(any), 1); // a select without choices

    // The entries of pre: are parted by commas; "second/two" answers to the name "second", and
    // "plain", having no name, is the default for null or an empty name.
    EXPECT_EQ(Str(s->PresetFor(nullptr)), "plain");
    EXPECT_EQ(Str(s->PresetFor("")), "plain");
    EXPECT_EQ(Str(s->PresetFor("second")), "two");
    // Unlike select values, preset names are compared with case, and an unknown name gives an
    // empty text.
    EXPECT_EQ(Str(s->PresetFor("Second")), "");
    // For W the slash does not set off a name: the whole "any/thing" is the default, and asking
    // for "any" finds nothing.
    EXPECT_EQ(Str(spec.Get(1)->PresetFor(nullptr)), "any/thing");
    EXPECT_EQ(Str(spec.Get(1)->PresetFor("any")), "");
}

} // namespace

} // namespace spec_test

// Spec (see spec.h): the definition reader, the form writer and the form
// reader, and the select and preset lookups of SpecField.

#include "support/spec.h"

#include <cstdlib>

#include "support/error.h"
#include "support/formscanner.h"
#include "support/intarray.h"
#include "support/msgcatalog.h"
#include "support/specdata.h"
#include "support/strdict.h"

namespace
{

// A definition string is cut once, in the constructor, into a list of SpecField objects, and that
// list then drives both directions. Format asks a SpecData for the values of each field and writes
// them as a text form; Parse scans such a form and stores its values and comments back into a
// SpecData. Fields keep the order of the definition, which sets the order of the written form and
// the index of Parse's counters. Failures go into the caller's Error, which the reading loops test
// before going on.
const char *const typeNames[] = {"word",  "wlist", "select", "line",
                                 "llist", "date",  "text",   "bulk"};
// FindName's index is stored directly as the field's option, so these names must stay in the
// numeric order of the SDO constants; "key", for instance, has to sit at the value of SDO_KEY. The
// type and format tables depend on their constants in the same way.
const char *const optNames[] = {"optional", "default", "required", "once",
                                "always",   "key",     "empty"};
const char *const fmtNames[] = {"normal", "L", "R", "I", "C"};
const char *const openNames[] = {"none", "isolate", "propagate"};

// The array size is deduced from the argument, so a table can grow without a count to update. The
// match is exact, including case.
template <int N> int FindName(const char *const (&names)[N], const char *name)
{
    for (int i = 0; i < N; ++i)
        if (!std::strcmp(names[i], name)) return i;
    return -1;
}

// Comparing the lengths first keeps a prefix from matching and lets the callers pass slices that
// have no terminator, such as one choice inside a longer list.
bool EqualNoCase(const char *a, unsigned an, const char *b, unsigned bn)
{
    return an == bn && !StrPtr::CompareNoCaseN(a, b, static_cast<int>(an));
}

} // namespace

// ---------------------------------------------------------------------------
// SpecField

int SpecField::MatchSelectValue(StrBuf &value)
{
    // A field of another type, or a select without a list of choices, accepts whatever it is given
    // and leaves it unchanged.
    if (type != SFT_SELECT || !values.Length()) return 1;
    const char *p = values.Text();
    const char *end = values.End();
    // The test includes end so that a list closing with a slash gets one more pass: in "a/b/" the
    // last choice is empty and matches an empty value.
    while (p <= end)
    {
        const char *slash = static_cast<const char *>(std::memchr(p, '/', end - p));
        const char *stop = slash ? slash : end;
        if (EqualNoCase(p, static_cast<unsigned>(stop - p), value.Text(), value.Length()))
        {
            // The value takes the definition's spelling: with the choices "open/closed", an input
            // of "OPEN" becomes "open".
            StrBuf choice;
            choice.Set(p, static_cast<unsigned>(stop - p));
            value = choice;
            return 1;
        }
        if (!slash) break;
        p = slash + 1;
    }
    return 0;
}

StrPtr SpecField::PresetFor(const char *name)
{
    // The result is built in this member, so each call discards the one before; when no entry fits
    // it stays empty.
    presetValue.Clear();
    if (type != SFT_SELECT)
    {
        // Outside select fields the presets are one plain value, given only for a null name; a
        // lookup by name yields an empty result.
        if (!name) presetValue = presets;
        return presetValue;
    }
    // Select presets are a comma list of one plain default and name/value pairs. With
    // "open,fix/closed", a null or empty name gives "open" and "fix" gives "closed".
    const bool wantDefault = !name || !*name;
    const char *p = presets.Text();
    const char *end = presets.End();
    while (p < end)
    {
        const char *comma = static_cast<const char *>(std::memchr(p, ',', end - p));
        const char *stop = comma ? comma : end;
        const char *slash = static_cast<const char *>(std::memchr(p, '/', stop - p));
        if (wantDefault && !slash)
        {
            presetValue.Set(p, static_cast<unsigned>(stop - p));
            break;
        }
        // The length test keeps "fi" from matching "fix/closed" and bounds the comparison, which
        // unlike the one for select values respects case.
        if (!wantDefault && slash && static_cast<size_t>(slash - p) == std::strlen(name) &&
            !std::memcmp(p, name, slash - p))
        {
            presetValue.Set(slash + 1, static_cast<unsigned>(stop - slash - 1));
            break;
        }
        p = stop + 1;
    }
    return presetValue;
}

// ---------------------------------------------------------------------------
// Definition

Spec::Spec(const char *definitionText, const char *commentText, Error *e)
    : comment(commentText ? commentText : "")
{
    // The text is copied because ParseDefinition writes zero bytes into it. A null definition acts
    // as an empty one and yields no fields.
    definition.Set(definitionText ? definitionText : "");
    ParseDefinition(e);
}

Spec::~Spec()
{
    // The fields were allocated in ParseDefinition and belong to this object.
    for (int i = 0; i < fields.Count(); ++i)
        delete Get(i);
}

// Cuts the copy of the definition in place: "Tag;key:value;key;;Tag2;...".
void Spec::ParseDefinition(Error *e)
{
    char *p = definition.Text();
    char *end = definition.End();
    while (!e->Test() && p < end)
    {
        SpecField *f = new SpecField;
        // The code starts as the position in the list and changes only if a "code" attribute
        // follows, while index keeps the position.
        f->index = f->code = fields.Count();
        // The field joins the list before its attributes are read, so an early return on an error
        // still leaves it for the destructor to delete.
        fields.Put(f);

        char *semi = static_cast<char *>(std::memchr(p, ';', end - p));
        char *stop = semi ? semi : end;
        *stop = 0;
        f->tag.Set(p, static_cast<unsigned>(stop - p));
        p = semi ? semi + 1 : end;

        bool rq = false, ro = false, z = false;
        while (p < end)
        {
            semi = static_cast<char *>(std::memchr(p, ';', end - p));
            stop = semi ? semi : end;
            *stop = 0;
            char *key = p;
            p = semi ? semi + 1 : end;
            if (!*key) break; // the empty attribute ends the field
            // Only the first colon splits, so "pre:a:b" gives the key "pre" and the value "a:b". A
            // key without a colon gets an empty value.
            char *value = std::strchr(key, ':');
            if (value) *value++ = 0;
            const char *v = value ? value : "";

            if (!std::strcmp(key, "code"))
                f->code = std::atoi(v);
            else if (!std::strcmp(key, "type"))
            {
                const int n = FindName(typeNames, v);
                if (n < 0)
                {
                    e->Set(MsgDb::UnknownTypeTypeFieldField) << v << f->tag;
                    return;
                }
                f->type = n;
            }
            else if (!std::strcmp(key, "opt"))
            {
                const int n = FindName(optNames, v);
                if (n < 0)
                {
                    e->Set(MsgDb::UnknownOptionOptionFieldField) << v << f->tag;
                    return;
                }
                f->opt = n;
            }
            else if (!std::strcmp(key, "fmt"))
            {
                const int n = FindName(fmtNames, v);
                // An unknown format is passed over and the field keeps the one it had, whereas an
                // unknown type, option or open mode ends the parse with an error.
                if (n >= 0) f->fmt = n;
            }
            else if (!std::strcmp(key, "open"))
            {
                const int n = FindName(openNames, v);
                if (n < 0)
                {
                    e->Set(MsgDb::UnknownOptionOptionFieldField) << v << f->tag;
                    return;
                }
                f->open = n;
            }
            else if (!std::strcmp(key, "words"))
                f->nWords = static_cast<uint8_t>(std::atoi(v));
            else if (!std::strcmp(key, "maxwords"))
                f->maxWords = static_cast<uint8_t>(std::atoi(v));
            else if (!std::strcmp(key, "len"))
                f->maxLength = static_cast<uint16_t>(std::atoi(v));
            else if (!std::strcmp(key, "seq"))
                f->seq = std::atoi(v);
            else if (!std::strcmp(key, "pre"))
                f->presets.Set(v);
            else if (!std::strcmp(key, "val"))
                f->values.Set(v);
            else if (!std::strcmp(key, "fixed"))
                f->fixed.Set(v);
            else if (!std::strcmp(key, "rq"))
                rq = true;
            else if (!std::strcmp(key, "ro"))
                ro = true;
            else if (!std::strcmp(key, "z"))
                z = true;
        }

        // The flags are folded in after the last attribute, so their order in the definition does
        // not matter. "z" overrides any "opt"; "rq" with "ro" turns an optional field into a key,
        // and so does "opt:required" with "ro".
        if (z)
            f->opt = SpecField::SDO_EMPTY;
        else if (f->opt == SpecField::SDO_OPTIONAL)
        {
            if (rq && ro)
                f->opt = SpecField::SDO_KEY;
            else if (rq)
                f->opt = SpecField::SDO_REQUIRED;
            else if (ro)
                f->opt = SpecField::SDO_ALWAYS;
        }
        else if (f->opt == SpecField::SDO_REQUIRED && ro)
            f->opt = SpecField::SDO_KEY;
    }
}

// ---------------------------------------------------------------------------
// Format

void Spec::Format(SpecData *data, StrBuf *out)
{
    out->Set(comment);
    for (int n = 0; n < Count(); ++n)
    {
        SpecField *f = Get(n);
        const char *note = nullptr;
        StrPtr *value = data->FetchValue(f, 0, &note);
        // Default and empty fields are written as a bare tag when they have no value; other fields
        // are left out of the form.
        if (!value && f->opt != SpecField::SDO_DEFAULT && f->opt != SpecField::SDO_EMPTY) continue;
        // The separator is skipped while the output is empty, so a form without an opening comment
        // does not begin with a blank line.
        if (out->Length()) *out << "\n";

        if (f->IsList())
        {
            *out << f->tag << ":\n";
            // Entries are fetched by rising index until the data returns null, with the note
            // refetched alongside each one.
            for (int i = 0; value; value = data->FetchValue(f, ++i, &note))
            {
                StrBuf text(*value);
                // A first value of several lines continues on indented lines.
                if (!i && std::memchr(text.Text(), '\n', text.Length()) &&
                    !std::strstr(text.Text(), "\n\t"))
                {
                    // Each line end gains a tab, so "a\nb" is written as two tabbed lines. Text
                    // that already contains a line end followed by a tab is left alone, which
                    // avoids indenting it twice.
                    StrBuf indented;
                    for (const char *p = text.Text(); p < text.End(); ++p)
                    {
                        if (*p == '\n')
                            indented << "\n\t";
                        else
                            indented.Extend(*p);
                    }
                    indented.Terminate();
                    text = indented;
                }
                const bool hasNote = note && *note;
                if (!text.Length() && !hasNote) continue;
                *out << "\t" << text;
                if (hasNote)
                {
                    // The marker depends on what precedes the note: "##" directly after the indent
                    // when there is no text, otherwise a tab and then "##" for SDF_C or "# " for
                    // other formats.
                    if (!text.Length())
                        *out << "##";
                    else if (f->fmt == SpecField::SDF_C)
                        *out << "\t##";
                    else
                        *out << "\t# ";
                    *out << note;
                }
                *out << "\n";
            }
        }
        else if (f->IsText())
        {
            *out << f->tag << ":\n";
            if (value) out->AppendIndented(*value);
        }
        else
        {
            *out << f->tag << ":";
            if (value) *out << "\t" << value;
            if (note && *note) *out << "\t# " << note;
            *out << "\n";
        }
    }
}

// ---------------------------------------------------------------------------
// Parse

void Spec::Parse(const char *text, SpecData *data, Error *e, int validate)
{
    // One counter per field, indexed by position in the list and not by the field's code.
    IntArray counters(Count(), 0);
    FormScanner scanner(text ? text : "");
    StrBuf token;
    FormScanner::TokenKind kind = FormScanner::T_VALUE;

    while (!e->Test())
    {
        kind = scanner.NextToken(0, token, e);
        // Comments met before a tag belong to no field and are dropped.
        if (kind == FormScanner::T_COMMENT || kind == FormScanner::T_LINE_COMMENT) continue;
        // Both the end of the form and a scan failure leave the loop here; the error test after
        // the loop tells them apart.
        if (kind != FormScanner::T_TAG) break;

        SpecField *f = nullptr;
        int n = 0;
        for (; n < Count(); ++n)
            if (EqualNoCase(Get(n)->tag.Text(), Get(n)->tag.Length(), token.Text(), token.Length()))
            {
                f = Get(n);
                break;
            }
        if (!f)
        {
            e->Set(MsgDb::UnknownFieldName) << token;
            break;
        }

        // Being a reference, the count carries on when a tag appears again, so repeating a
        // single-value field is caught as too many entries.
        int &counter = counters[n];
        for (;;)
        {
            kind = scanner.NextToken(f->IsText(), token, e);
            if (kind == FormScanner::T_COMMENT || kind == FormScanner::T_LINE_COMMENT)
            {
                // Comments draw indexes from the same counter as values: value, comment, value in
                // a list are stored at 0, 1 and 2.
                data->StoreComment(f, counter++, &token, kind == FormScanner::T_LINE_COMMENT, e);
                if (e->Test()) break;
                continue;
            }
            if (kind != FormScanner::T_VALUE) break;
            if (counter > 0 && !f->IsList())
            {
                e->Set(MsgDb::TooManyEntriesField) << f->tag;
                break;
            }
            // This runs before the value is stored because a match may rewrite the token to the
            // definition's spelling.
            if (validate && !f->MatchSelectValue(token))
            {
                e->Set(MsgDb::ValueFieldMustOne) << f->tag << f->values;
                break;
            }
            data->StoreValue(f, counter++, &token, e);
            if (e->Test())
            {
                // A value the data has no place for names a field the
                // form needs but the data lacks.
                if (e->CheckId(MsgDb::UnknownFieldName))
                {
                    StrPtr *name = e->GetDict()->GetVar("field");
                    // The name is copied out first because it comes from the error that is about
                    // to be cleared.
                    StrBuf missing(name ? *name : StrRef(""));
                    e->Clear();
                    e->Set(MsgDm2::SpecMissingBuiltinField) << missing;
                    e->Snap();
                }
                break;
            }
            if (f->IsText()) break; // a text field takes one value
        }
        // An empty list counts as present once its tag has been seen, so the bare tag Format
        // writes for such a field passes the check for missing fields.
        if (f->IsList() && f->opt == SpecField::SDO_EMPTY && !counter) counter = 1;
        if (e->Test() || kind == FormScanner::T_END) break;
    }

    if (e->Test())
    {
        e->Set(MsgDb::ErrorDetectedLine) << scanner.Line();
        return;
    }
    if (!validate) return;
    // Only validating calls reach this check, and it reports just the first missing field in
    // definition order.
    for (int n = 0; n < Count(); ++n)
    {
        SpecField *f = Get(n);
        if ((f->opt == SpecField::SDO_REQUIRED || f->opt == SpecField::SDO_KEY ||
             f->opt == SpecField::SDO_EMPTY) &&
            !counters[n])
        {
            e->Set(MsgDb::MissingRequiredField) << f->tag;
            return;
        }
    }
}

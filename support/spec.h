// Spec definitions and form text.
//
// The server describes each kind of form (client, change, user, job,
// stream, ...) by a definition text: fields separated by ";;", each a tag
// followed by ";"-separated attributes ("code:101", "type:select", "rq",
// "val:open/closed", ...).  A Spec is read from such a text and then writes
// a form from a SpecData's values (Format) or reads a form text back into
// one (Parse, through the FormScanner of support/formscanner.h).

#pragma once

#include <cstdint>

#include "support/strbuf.h"
#include "support/vararray.h"

class Error;
class SpecData;

class SpecField
{
public:
    enum Type
    {
        SFT_WORD = 0,
        SFT_WLIST = 1,
        SFT_SELECT = 2,
        SFT_LINE = 3,
        SFT_LLIST = 4,
        SFT_DATE = 5,
        SFT_TEXT = 6,
        SFT_BULK = 7
    };
    enum Opt
    {
        SDO_OPTIONAL = 0,
        SDO_DEFAULT = 1,
        SDO_REQUIRED = 2,
        SDO_ONCE = 3,
        SDO_ALWAYS = 4,
        SDO_KEY = 5,
        SDO_EMPTY = 6
    };
    enum Fmt
    {
        SDF_NORMAL = 0,
        SDF_L = 1,
        SDF_R = 2,
        SDF_I = 3,
        SDF_C = 4
    };
    enum Open
    {
        SDO_OPEN_NONE = 0,
        SDO_OPEN_ISOLATE = 1,
        SDO_OPEN_PROPAGATE = 2
    };

    bool IsList() const { return type == SFT_WLIST || type == SFT_LLIST; }
    bool IsText() const { return type == SFT_TEXT || type == SFT_BULK; }

    // For a select field with choices: 1 when value is one of them (ASCII
    // case ignored), which then replaces value as written; else 0.  Other
    // fields answer 1.
    int MatchSelectValue(StrBuf &value);
    // The preset for name (null or empty: the default), kept in presetValue.
    StrPtr PresetFor(const char *name);

    int type = SFT_WORD;
    StrBuf tag;
    StrBuf fixed;
    StrBuf presets;
    StrBuf values; // a select field's choices, "/"-separated
    int code = 0;
    StrBuf spare; // carried for the users of the definition; unused here
    uint8_t nWords = 1;
    uint16_t maxLength = 0;
    int opt = SDO_OPTIONAL;
    int open = SDO_OPEN_NONE;
    uint8_t maxWords = 0; // 0: as nWords
    int fmt = SDF_NORMAL;
    int seq = 0;
    int index = 0;
    StrBuf presetValue;
};

class Spec
{
public:
    // Reads definition (copied); comment (not copied) opens every formatted
    // form.  The first error stops the reading; the fields read stay.
    Spec(const char *definition, const char *comment, Error *e);
    ~Spec();
    Spec(const Spec &) = delete;
    Spec &operator=(const Spec &) = delete;

    int Count() const { return fields.Count(); }
    SpecField *Get(int i) const { return static_cast<SpecField *>(fields.Get(i)); }

    void Format(SpecData *data, StrBuf *out);
    // validate: check select values and required fields too.
    void Parse(const char *text, SpecData *data, Error *e, int validate);

private:
    void ParseDefinition(Error *e);

    StrPtr comment;
    VarArray fields; // of owned SpecField *
    StrBuf definition;
};

// SpecDataTable (see specdatatable.h).

#include "support/specdatatable.h"

#include "support/spec.h"
#include "support/strbuftree.h"

namespace
{

StrBuf CommentName(const SpecField *f)
{
    StrBuf name(f->tag);
    name << "Comment";
    return name;
}

} // namespace

// Ownership is decided from the argument, before the body replaces a null dict; a dictionary
// passed in is never deleted here.
SpecDataTable::SpecDataTable(StrDict *given) : dict(given), ownsDict(!given)
{
    if (!dict) dict = new StrBufTree;
}

SpecDataTable::~SpecDataTable()
{
    if (ownsDict) delete dict;
}

StrPtr *SpecDataTable::FetchValue(SpecField *f, int i, const char **comment)
{
    *comment = nullptr;
    const bool list = f->IsList();
    StrPtr *value = list ? dict->GetVar(f->tag, i) : dict->GetVar(f->tag);
    if (!value) return nullptr;
    const StrBuf name = CommentName(f);
    StrPtr *note = list ? dict->GetVar(name, i) : dict->GetVar(name);
    if (note && note->Length())
    {
        const char *text = note->Text();
        // Leading # marks are skipped, so "## note" is handed out as " note"; a comment of nothing
        // but marks gives an empty text, not null.
        while (*text == '#')
            ++text;
        *comment = text;
    }
    return value;
}

void SpecDataTable::StoreValue(SpecField *f, int i, const StrPtr *value, Error *)
{
    if (f->IsList())
        dict->SetVar(f->tag, i, *value);
    else
        dict->SetVar(f->tag, *value);
}

void SpecDataTable::StoreComment(SpecField *f, int i, const StrPtr *text, int ownLine, Error *)
{
    const StrBuf name = CommentName(f);
    if (f->IsList())
    {
        // A comment that shares a line with a value belongs to the entry before i: with i = 3 it
        // is stored at index 2.
        dict->SetVar(name, ownLine ? i : i - 1, *text);
        // FetchValue looks for a comment only after finding a value, so a comment on its own line
        // needs this empty value at i to be seen.
        dict->SetVar(f->tag, i, emptyValue);
    }
    else
        dict->SetVar(name, *text);
}

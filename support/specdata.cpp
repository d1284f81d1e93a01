// SpecData's base operations (see specdata.h): values to words and back.

#include "support/specdata.h"

#include "support/ascii.h"
#include "support/error.h"
#include "support/errorlog.h"
#include "support/msgcatalog.h"
#include "support/spec.h"

namespace
{

// Internal errors: severity fatal and no other bits.
const ErrorId specDataGetCalled = {ErrorId::Make(E_FATAL, 0, 0, 0, 0), "SpecData::Get called!"};
const ErrorId specDataSetCalled = {ErrorId::Make(E_FATAL, 0, 0, 0, 0), "SpecData::Set called!"};

// A line-list entry is a list item but not words: SFT_LLIST is absent here, so each of its entries
// is passed on whole.
bool TakesWords(const SpecField *f)
{
    return f->type == SpecField::SFT_WORD || f->type == SpecField::SFT_WLIST ||
           f->type == SpecField::SFT_SELECT;
}

bool IsWhite(char c)
{
    return Ascii::IsSpace(static_cast<unsigned char>(c));
}

// An empty word must be quoted, or it would vanish among the blanks when StoreValue cuts the text
// again.
bool NeedsQuotes(const char *word)
{
    if (!*word) return true;
    for (const char *p = word; *p; ++p)
        if (*p == ' ' || *p == '\t' || *p == '#') return true;
    return false;
}

} // namespace

SpecData::~SpecData() = default;

// The result points at the member line, so it lasts only until the next FetchValue or StoreValue
// on this object.
StrPtr *SpecData::FetchValue(SpecField *f, int i, const char **comment)
{
    *comment = nullptr;
    // Stale pointers from an earlier call are cleared, so the null checks below stop at any slot
    // FetchWords leaves unfilled.
    for (char *&w : words)
        w = nullptr;
    const int n = FetchWords(f, i, words, comment);
    if (n <= 0) return nullptr;
    if (!TakesWords(f))
    {
        line.Set(words[0] ? words[0] : "");
        return &line;
    }
    // Join the words the field may have: at least nWords, up to maxWords
    // when the value holds that many.
    const int limit = f->maxWords ? f->maxWords : f->nWords;
    // With nWords 1 and maxWords 3, two fetched words give take 2; with maxWords 0 the limit is
    // nWords, so only the first is taken.
    int take = 0;
    while (take < limit && take < n && take < maxWords && words[take])
        ++take;
    StrBuf joined;
    // Too few words give an empty value, not a partial one and not null.
    if (take >= f->nWords)
    {
        for (int w = 0; w < take; ++w)
        {
            if (w) joined << " ";
            if (NeedsQuotes(words[w]))
                joined << "\"" << words[w] << "\"";
            else
                joined << words[w];
        }
    }
    // The text was built apart and is assigned last, so words that point into line stay readable
    // during the join.
    line = joined;
    return &line;
}

void SpecData::StoreValue(SpecField *f, int i, const StrPtr *value, Error *e)
{
    for (char *&w : words)
        w = nullptr;
    line.Set(*value);
    if (!TakesWords(f))
    {
        words[0] = line.Text();
        StoreWords(f, i, words, e);
        return;
    }
    // Cut the copy into words in place.
    char *p = line.Text();
    // The scan is bounded by the length, not by a null byte, because the loop itself writes null
    // bytes into the text.
    char *end = line.End();
    int n = 0;
    while (n < maxWords)
    {
        while (p < end && IsWhite(*p))
            ++p;
        if (p >= end) break;
        char *start;
        // A quoted word runs to the next quote or the end of the text and may be empty: x "b c" is
        // cut into x and b c.
        if (*p == '"')
        {
            start = ++p;
            while (p < end && *p != '"')
                ++p;
        }
        else
        {
            start = p;
            while (p < end && !IsWhite(*p))
                ++p;
        }
        words[n++] = start;
        // The blank or closing quote after the word becomes its terminator; a word that reaches
        // the end uses the one line already has.
        if (p < end) *p++ = 0;
    }
    // n is at most maxWords, and the array has one slot more, so the null always fits.
    words[n] = nullptr;
    const int most = f->maxWords ? f->maxWords : f->nWords;
    // With nWords 2 and maxWords 0 exactly two words pass; on a mismatch nothing is stored.
    if (n < f->nWords || n > most)
    {
        e->Set(MsgDb::WrongNumberWordsField) << f->tag;
        return;
    }
    StoreWords(f, i, words, e);
}

void SpecData::StoreComment(SpecField *f, int i, const StrPtr *text, int ownLine, Error *e)
{
    // The word operations take writable text, so they get a copy; it dies on return, and an
    // override that keeps the comment must copy it.
    StrBuf copy(*text);
    char *list[2] = {copy.Text(), nullptr};
    StoreCommentWords(f, i, list, ownLine, e);
}

int SpecData::Get(SpecField *, int, char **, const char **)
{
    Error e;
    e.Set(specDataGetCalled);
    errorLog.Abort(e);
    return 0;
}

int SpecData::FetchWords(SpecField *f, int i, char **wordList, const char **comment)
{
    return Get(f, i, wordList, comment);
}

void SpecData::Set(SpecField *, int, char **, Error *e)
{
    e->Set(specDataSetCalled);
}

void SpecData::StoreWords(SpecField *f, int i, char **wordList, Error *e)
{
    Set(f, i, wordList, e);
}

void SpecData::TakeComment(SpecField *, int, const char *, int, Error *) {}

void SpecData::StoreCommentWords(SpecField *f, int i, char **wordList, int ownLine, Error *e)
{
    TakeComment(f, i, wordList[0], ownLine, e);
}

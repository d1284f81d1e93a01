// The values of one form, as Spec::Format reads them and Spec::Parse stores
// them (support/spec.h).
//
// A subclass implements either the value operations (FetchValue,
// StoreValue, StoreComment) or the word operations (Get, Set, TakeComment,
// reached through FetchWords, StoreWords and StoreCommentWords).  The base
// value operations turn values into words and back: a word, word-list or
// select value is split into at most ten blank-separated words (a word may
// be double-quoted), checked against the field's word counts, and joined
// back with quotes around words that need them; the other kinds travel as
// one word.  SpecDataTable (support/specdatatable.h) keeps values in a
// dictionary.

#pragma once

#include "support/strbuf.h"

class Error;
class SpecField;

class SpecData
{
public:
    static const int maxWords = 10;

    SpecData() = default;
    SpecData(const SpecData &) = delete;
    SpecData &operator=(const SpecData &) = delete;
    virtual ~SpecData();

    // Value i of f (entry i of a list), or null when there is none; comment
    // is set to the value's comment or null.
    virtual StrPtr *FetchValue(SpecField *f, int i, const char **comment);
    virtual void StoreValue(SpecField *f, int i, const StrPtr *value, Error *e);
    // ownLine: the comment stands on a line of its own.
    virtual void StoreComment(SpecField *f, int i, const StrPtr *text, int ownLine, Error *e);

    // The word operations.  Get and FetchWords fill words (null-terminated)
    // and answer how many there are, 0 for no value.  The base Get ends the
    // process (a subclass that fetches must implement one side); the base
    // Set reports "SpecData::Set called!".
    virtual int Get(SpecField *f, int i, char **words, const char **comment);
    virtual int FetchWords(SpecField *f, int i, char **words, const char **comment);
    virtual void Set(SpecField *f, int i, char **words, Error *e);
    virtual void StoreWords(SpecField *f, int i, char **words, Error *e);
    virtual void TakeComment(SpecField *f, int i, const char *comment, int ownLine, Error *e);
    virtual void StoreCommentWords(SpecField *f, int i, char **words, int ownLine, Error *e);

protected:
    StrBuf line;                    // a value built from words, or cut into them
    char *words[maxWords + 1] = {}; // up to ten words and a terminating null
};

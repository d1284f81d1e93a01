// The tokenizer of form text, used by Spec::Parse (support/spec.h).
//
// A form is a sequence of "Tag:" lines, each followed by its value: a word
// or line on the tag line, a list of values on the following lines that
// begin with a blank, or (in text mode) a block of such lines.  A double
// quote opens a part that may hold blanks, "#", ":" and newlines; a single
// "#" comment is skipped, a "##" comment is handed out as a token.  The
// scanner is a state machine over seven character classes; the table is in
// formscanner.cpp.

#pragma once

#include "support/strbuf.h"

class Error;

class FormScanner
{
public:
    enum TokenKind
    {
        T_END = 0, // end of text, or an error
        T_TAG = 1,
        T_VALUE = 2,
        T_COMMENT = 3,      // a "##" comment after a value
        T_LINE_COMMENT = 4, // a "##" comment on a line of its own
        T_END_VALUES = 5    // the end of a value list
    };

    explicit FormScanner(const char *text);

    TokenKind NextToken(int textMode, StrBuf &token, Error *e);
    int Line() const { return line; }

private:
    void Move();

    const char *p;     // current position
    const char *s;     // token start
    const char *t;     // token end
    const char *saved; // where an open quote's line ended
    int line = 1;
    int state;
    int lines = 0;    // lines passed within the current token
    int newlines = 0; // newlines waiting to be added in text mode
};

// FormScanner (see formscanner.h): one table of (state, character class)
// -> (next state, action), walked one character at a time.  With the
// "spec" debug level at 5 or more every step is traced.

#include "support/formscanner.h"

#include "support/debug.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/tunables.h"

namespace
{

// Splits form text into tags, values, "##" comments and end markers by running a state table over
// single characters. NextToken classifies the character at p, looks up the step, enters the next
// state and carries out the action; some actions return a token, the others loop. The state, p and
// the line number survive between calls, so tokens must be fetched in order from one scanner. Text
// mode takes effect when a call begins just after a tag, where tTAGV is exchanged for bTAGV.
enum State
{
    START,
    TAG,
    tTAGV,
    tVAL,
    tLOOK,
    tIND,
    QUOTE,
    QUOTE2,
    bTAGV,
    bVAL,
    bLOOK,
    bIND,
    STATES
};

// The order must follow State, since the trace indexes this array by state; a missing name would
// shift the rest.
const char *const stateNames[STATES] = {"START", "TAG",    "tTAGV", "tVAL", "tLOOK", "tIND",
                                        "QUOTE", "QUOTE2", "bTAGV", "bVAL", "bLOOK", "bIND"};

// The values are the column numbers of the table, so a new class needs a column in every row.
enum Class
{
    cSP,
    cNL,
    cCOLON,
    cHASH,
    cQUOTE,
    cOTHER,
    cEOS,
    CLASSES
};

const char *const classNames[CLASSES] = {"sp", "nl", ":", "#", "\"", "*", "EOS"};

enum Action
{
    aADVANCE,
    aBLANK,
    aSTART,
    aSTART_AFTER,
    aSAVE_EOL,
    aNEWLINE,
    aCOMMENT,
    aTAG,
    aVALUE,
    aAPPEND,
    aAPPEND_NL,
    aDONE,
    aEOS,
    aERROR,
    aNO_ENDQUOTE
};

const char *const actionNames[] = {
    "advance",      "advance blank", "save start",       "save start after advance",
    "save eol",     "add newline",   "comment",          "return tag",
    "return value", "append line",   "append line + nl", "done values",
    "EOS",          "error",         "no endquote"};

// The next state is entered before the action runs, so an action that returns has already settled
// where the next call resumes.
struct Step
{
    State next;
    Action action;
};

// Columns: sp, nl, ":", "#", quote, any other, end of text.
const Step table[STATES][CLASSES] = {
    /* START */ {{START, aADVANCE},
                 {START, aADVANCE},
                 {START, aERROR},
                 {START, aCOMMENT},
                 {TAG, aSTART},
                 {TAG, aSTART},
                 {START, aEOS}},
    /* TAG */
    {{START, aERROR},
     {START, aERROR},
     {tTAGV, aTAG},
     {START, aERROR},
     {TAG, aADVANCE},
     {TAG, aADVANCE},
     {START, aERROR}},
    /* tTAGV */
    {{tTAGV, aADVANCE},
     {tLOOK, aADVANCE},
     {tVAL, aSTART},
     {tTAGV, aCOMMENT},
     {QUOTE, aSTART},
     {tVAL, aSTART},
     {START, aERROR}},
    /* tVAL */
    {{tVAL, aBLANK},
     {tLOOK, aVALUE},
     {tVAL, aADVANCE},
     {tLOOK, aVALUE},
     {QUOTE, aADVANCE},
     {tVAL, aADVANCE},
     {tLOOK, aVALUE}},
    /* tLOOK */
    {{tIND, aSTART_AFTER},
     {tLOOK, aNEWLINE},
     {START, aERROR},
     {tLOOK, aCOMMENT},
     {START, aDONE},
     {START, aDONE},
     {START, aDONE}},
    /* tIND */
    {{tIND, aSTART_AFTER},
     {tLOOK, aNEWLINE},
     {tVAL, aADVANCE},
     {tLOOK, aCOMMENT},
     {QUOTE, aADVANCE},
     {tVAL, aADVANCE},
     {START, aERROR}},
    /* QUOTE */
    {{QUOTE, aADVANCE},
     {QUOTE2, aSAVE_EOL},
     {QUOTE, aADVANCE},
     {QUOTE, aADVANCE},
     {tVAL, aADVANCE},
     {QUOTE, aADVANCE},
     {QUOTE2, aSAVE_EOL}},
    /* QUOTE2 */
    {{QUOTE2, aADVANCE},
     {QUOTE2, aADVANCE},
     {QUOTE2, aADVANCE},
     {QUOTE2, aADVANCE},
     {tVAL, aADVANCE},
     {QUOTE2, aADVANCE},
     {QUOTE, aNO_ENDQUOTE}},
    /* bTAGV */
    {{bTAGV, aADVANCE},
     {bLOOK, aADVANCE},
     {bVAL, aSTART},
     {bVAL, aSTART},
     {bVAL, aSTART},
     {bVAL, aSTART},
     {START, aERROR}},
    /* bVAL */
    {{bVAL, aADVANCE},
     {bLOOK, aAPPEND},
     {bVAL, aADVANCE},
     {bVAL, aADVANCE},
     {bVAL, aADVANCE},
     {bVAL, aADVANCE},
     {bLOOK, aAPPEND_NL}},
    /* bLOOK */
    {{bIND, aSTART_AFTER},
     {bLOOK, aNEWLINE},
     {START, aERROR},
     {bLOOK, aCOMMENT},
     {START, aDONE},
     {START, aDONE},
     {START, aDONE}},
    /* bIND */
    {{bIND, aADVANCE},
     {bLOOK, aNEWLINE},
     {bVAL, aADVANCE},
     {bVAL, aADVANCE},
     {bVAL, aADVANCE},
     {bVAL, aADVANCE},
     {START, aERROR}},
};

// A carriage return counts as a blank, so before a newline it is trimmed from an ordinary value
// like other trailing blanks.
Class ClassOf(char c)
{
    switch (c)
    {
    case ' ':
    case '\t':
    case '\r':
        return cSP;
    case '\n':
        return cNL;
    case ':':
        return cCOLON;
    case '#':
        return cHASH;
    case '"':
        return cQUOTE;
    case 0:
        return cEOS;
    default:
        return cOTHER;
    }
}

// An end at or before the start gives an empty token rather than a huge unsigned length.
void SetToken(StrBuf &token, const char *from, const char *to)
{
    token.Set(from, static_cast<unsigned>(to > from ? to - from : 0));
}

} // namespace

// The text is not copied: it must end in a zero and outlive the scanner.
FormScanner::FormScanner(const char *text) : p(text), s(text), t(text), saved(text), state(START) {}

// P moves on by one character, counting the line it leaves.
void FormScanner::Move()
{
    if (*p == '\n') ++line;
    // The terminator is never passed, so the scanner can be called again at the end of the text.
    if (*p) ++p;
}

FormScanner::TokenKind FormScanner::NextToken(int textMode, StrBuf &token, Error *e)
{
    s = t = p;
    lines = 0;
    if (textMode)
    {
        // Text mode appends line by line, so the token has to start empty; the other results
        // overwrite it.
        token.Clear();
        newlines = 0;
    }
    for (;;)
    {
        if (state == tTAGV)
        {
            // Makes a "##" comment found on the tag line before any value count as T_LINE_COMMENT.
            ++lines;
            if (textMode) state = bTAGV;
        }
        const Class cls = ClassOf(*p);
        const Step step = table[state][cls];
        if (Tunables::Get(DT_SPEC) >= 5)
            Debug::Printf("x[%s][%s] -> %s\n", stateNames[state], classNames[cls],
                          actionNames[step.action]);
        state = step.next;

        switch (step.action)
        {
        case aADVANCE:
            Move();
            t = p;
            break;
        case aBLANK:
            // The end mark t stays behind, which drops trailing blanks. A later non-blank moves t
            // past them, so "a b  " becomes "a b".
            Move();
            break;
        case aSTART:
            s = p;
            Move();
            t = p;
            break;
        case aSTART_AFTER:
            // In a value list this repeats for every leading blank. In text mode it runs for the
            // first one alone, so deeper indentation stays in the value.
            Move();
            s = t = p;
            break;
        case aSAVE_EOL:
            // P stays put and QUOTE2 handles the same character next. Later newlines do not change
            // saved, so a missing end quote is reported with its first line only.
            saved = p;
            break;
        case aNEWLINE:
            Move();
            ++lines;
            // Blank lines are held back until another line is appended: "a", blank, "b" gives
            // "a\n\nb\n", while blank lines at the end of a block vanish.
            if (textMode) ++newlines;
            break;
        case aCOMMENT:
            if (*p && *p != '\n') Move();
            if (*p == '#')
            {
                while (*p && *p != '\n')
                    Move();
                SetToken(token, s, p);
                // In "Tag: word ## note" the value is returned first and the next call finds the
                // comment with lines at 0, hence T_COMMENT. After a newline it would be
                // T_LINE_COMMENT.
                return lines ? T_LINE_COMMENT : T_COMMENT;
            }
            while (*p && *p != '\n')
                Move();
            break;
        case aTAG:
            SetToken(token, s, t);
            Move();
            return T_TAG;
        case aVALUE:
            SetToken(token, s, t);
            // The newline, "#" or end that closed the value is not consumed; the next call sees it
            // in tLOOK.
            return T_VALUE;
        case aAPPEND:
        case aAPPEND_NL:
            // Moving first takes the newline into the copied range. At the end of the text there
            // is none, so one is added below and the last line ends alike.
            if (step.action == aAPPEND) Move();
            for (; newlines > 0; --newlines)
                token.Append("\n");
            token.Append(s, static_cast<int>(p - s));
            if (step.action == aAPPEND_NL) token.Append("\n");
            break;
        case aDONE:
            // The character that ended the values is left for START. A text block is returned
            // whole, with no T_END_VALUES after it.
            return textMode ? T_VALUE : T_END_VALUES;
        case aEOS:
            // Errors return T_END as well, so the caller must look at e to tell them from a normal
            // end.
            return T_END;
        case aERROR:
            SetToken(token, s, t);
            e->Set(MsgDb::SyntaxError) << token;
            return T_END;
        case aNO_ENDQUOTE:
            SetToken(token, s, saved);
            e->Set(MsgDb::NoMatchingEndQuote) << token;
            return T_END;
        }
    }
}

// Reading the letter text of diff options (see diffflags.h).

#include "support/diffflags.h"

#include "support/ascii.h"
#include "support/strbuf.h"

// Turns option letters into a style, a compare mode, a line-end option and a context count. The
// StrPtr form hands its text, or null, to the other, which resets all four fields before reading
// from left to right. Later letters override earlier ones, and unknown ones are skipped.
void DiffFlags::Init(const StrPtr *text)
{
    Init(text ? text->Text() : nullptr);
}

void DiffFlags::Init(const char *text)
{
    style = STYLE_NORMAL;
    compareMode = COMPARE_LINES;
    lineEndOption = 0;
    contextLines = 0;
    if (!text) return;
    bool digits = false;
    for (const char *p = text; *p; ++p)
    {
        switch (*p)
        {
        case 'c':
        case 'C':
            style = STYLE_CONTEXT;
            break;
        case 'u':
        case 'U':
            style = STYLE_UNIFIED;
            break;
        case 'n':
            style = STYLE_RCS;
            break;
        case 's':
            style = STYLE_SUMMARY;
            break;
        case 'h':
        case 'H':
            style = STYLE_HTML;
            // Order matters: "hl" keeps the HTML style but ignores line ends, while "lh" compares
            // words.
            compareMode = COMPARE_WORDS;
            break;
        case 'v':
            style = STYLE_HTML;
            compareMode = COMPARE_CHARACTER_CLASSES;
            break;
        case 'l':
            compareMode = COMPARE_IGNORE_LINE_ENDS;
            break;
        case 'b':
            compareMode = COMPARE_IGNORE_SPACE_CHANGE;
            break;
        case 'w':
            compareMode = COMPARE_IGNORE_ALL_SPACE;
            break;
        case 't':
        case 'T':
            lineEndOption = 2;
            break;
        case 'g':
        case 'G':
            // "gx" and "xg" both end at 4, because either letter checks what the other has left.
            lineEndOption = lineEndOption == 3 ? 4 : 1;
            break;
        case 'x':
        case 'X':
            lineEndOption = lineEndOption == 1 ? 4 : 3;
            break;
        default:
            if (Ascii::IsDigit(*p))
            {
                digits = true;
                // Saturate rather than overflow on an absurd digit run.
                contextLines =
                    contextLines > 100000000 ? contextLines : contextLines * 10 + (*p - '0');
            }
            break;
        }
    }
    // DiffWithFlags turns a negative count into 3, so "u" gets the default while "u0" keeps a real
    // zero.
    if (!digits) contextLines = -1;
}

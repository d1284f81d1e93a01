// The options of a diff: output style, how tokens are compared, the
// line-end option kept for callers, and the number of context lines.  They
// come from a short letter text ("u", "c5", "ub", "h"), as users and
// callers give them.

#pragma once

class StrPtr;

class DiffFlags
{
public:
    enum Style
    {
        STYLE_NORMAL = 0,
        STYLE_CONTEXT = 1,
        STYLE_UNIFIED = 2,
        STYLE_RCS = 3,
        STYLE_HTML = 4,
        STYLE_SUMMARY = 5
    };

    // The reader a sequence is split by (sequence.h).
    enum CompareMode
    {
        COMPARE_LINES = 0,
        COMPARE_WORDS = 1,
        COMPARE_IGNORE_LINE_ENDS = 2,
        COMPARE_IGNORE_SPACE_CHANGE = 3,
        COMPARE_IGNORE_ALL_SPACE = 4,
        COMPARE_CHARACTER_CLASSES = 5
    };

    DiffFlags() = default;
    explicit DiffFlags(const char *text) { Init(text); }

    // All fields 0, then the letters of text (null: nothing more); context
    // lines become -1 when no digit appeared.
    void Init(const char *text);
    void Init(const StrPtr *text);

    int style = STYLE_NORMAL;
    int compareMode = COMPARE_LINES;
    int lineEndOption = 0; // 0 to 4; parsed for callers, not used by the diff itself
    int contextLines = 0;  // -1: not given (3 in the context and unified styles)
};

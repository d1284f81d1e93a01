// StrUtil::SplitWords (see strutil.h): quoted-word splitting through a
// regular expression (regex.h), one match per word.

#include "support/strutil.h"

#include <cstring>

#include "support/error.h"
#include "support/regex.h"

int StrUtil::SplitWords(StrBuf &out, const StrPtr &text, char **words, int max, Error *e)
{
    Regex expression(0);
    expression.Compile("\"([^\"]*)\"|'([^']*)'|([^\"' \t]+)", e);
    if (e->Test()) return 0;

    // The expression reads C strings, and text may be a view that is not
    // terminated at its length or lie in out, which is about to be reused.
    const StrBuf copy(text);
    const char *source = copy.Text();
    const unsigned length = copy.Length();

    // Room for the whole text and one byte more before the first word, so
    // the word pointers stay valid: the words never need more.
    out.Clear();
    char *start = out.Alloc(length + 1);
    char *write = start;
    *start = 0;
    int count = 0;
    unsigned position = 0;
    while (count < max && position < length)
    {
        const char c = source[position];
        if (c == ' ' || c == '\t')
        {
            ++position;
            continue;
        }
        if (!expression.Match(source + position, e))
        {
            if (e->Test()) return 0;
            break;
        }
        const int64_t begin = expression.MatchBegin();
        const int64_t end = expression.MatchEnd();
        const char first = source[position + begin];
        const char *word = source + position;
        int64_t wordLength = end;
        if (first == '"' || first == '\'')
        {
            word = source + position + begin + 1;
            wordLength = end - begin - 2;
        }
        std::memcpy(write, word, static_cast<size_t>(wordLength));
        write[wordLength] = 0;
        words[count++] = write;
        write += wordLength + 1;
        position += static_cast<unsigned>(end) + 1;
    }
    out.SetLength(static_cast<unsigned>(write - start));
    words[count] = write;
    return count;
}

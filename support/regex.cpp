// Regex, RegexFixed and RegexMatcher (see regex.h).

#include "support/regex.h"

#include <cctype>
#include <cstring>

#include "support/regexengine.h"

namespace
{

// The cast keeps bytes of 0x80 and above from reaching toupper as negative values, for which its
// behaviour is undefined.
char Upper(char c)
{
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

void UpperCase(StrBuf &text)
{
    char *p = text.Text();
    for (unsigned i = 0; i < text.Length(); ++i)
        p[i] = Upper(p[i]);
}

} // namespace

// ---- Regex

Regex::Regex(int flags) : RegexBase(flags), engine(new RegexEngine) {}

Regex::~Regex()
{
    delete engine;
}

// A null text leaves the stored pattern alone but still goes to the engine, which drops its old
// program and reports the error.
void Regex::Compile(const char *text, Error *e)
{
    if (text && text != pattern.Text()) pattern.Set(text);
    if (text && (flags & IGNORE_CASE)) UpperCase(pattern);
    engine->Compile(text ? pattern.Text() : nullptr, e);
    // Pointers from an earlier match mean nothing now, so the offsets read 0 and Group gives false
    // until the next Match.
    subject = nullptr;
}

int Regex::Match(const char *text, Error *e)
{
    const char *matched = text;
    if (text && (flags & IGNORE_CASE))
    {
        // Upper-casing replaces byte for byte, so offsets found in this copy hold for the caller's
        // text too. The copy is a member because the engine's match pointers refer into it after
        // Match returns.
        upperSubject.Set(text);
        UpperCase(upperSubject);
        matched = upperSubject.Text();
    }
    subject = matched;
    const int found = engine->Execute(matched, e);
    return (flags & NEGATE) ? !found : found;
}

int64_t Regex::MatchBegin() const
{
    return subject && engine->MatchStart() ? engine->MatchStart() - subject : 0;
}

int64_t Regex::MatchEnd() const
{
    return subject && engine->MatchEnd() ? engine->MatchEnd() - subject : 0;
}

bool Regex::Group(int n, int64_t *begin, int64_t *end) const
{
    // The engine gives null for a number outside 1 to 9 as well as for a group that took no part,
    // so one test covers both.
    const char *b = engine->GroupStart(n);
    const char *z = engine->GroupEnd(n);
    if (!subject || !b || !z) return false;
    *begin = b - subject;
    *end = z - subject;
    return true;
}

// ---- RegexFixed

void RegexFixed::Compile(const char *text, Error *)
{
    if (text != pattern.Text()) pattern.Set(text ? text : "");
}

// A miss leaves both offsets at 0. Ignoring case, pattern "lo" in "HeLLO" first agrees in full at
// index 3, giving begin 3 and end 5. With case respected, an empty pattern is found at 0.
int RegexFixed::Match(const char *text, Error *)
{
    begin = 0;
    end = 0;
    const char *found = nullptr;
    const char *p = pattern.Text();
    const size_t length = pattern.Length();
    if (!text)
        found = nullptr;
    else if (!(flags & IGNORE_CASE))
        found = std::strstr(text, p);
    else if (length > 0)
    {
        // An empty pattern finds nothing when case is ignored.
        for (const char *s = text; *s && !found; ++s)
        {
            // The test of s[i] ends the comparison at the subject's NUL, so a pattern longer than
            // what is left never reads past it.
            size_t i = 0;
            while (i < length && s[i] && Upper(s[i]) == Upper(p[i]))
                ++i;
            if (i == length) found = s;
        }
    }
    if (found)
    {
        begin = found - text;
        end = begin + static_cast<int64_t>(length);
    }
    const int result = found != nullptr;
    return (flags & NEGATE) ? !result : result;
}

// ---- RegexMatcher

RegexMatcher::~RegexMatcher()
{
    delete expression;
}

void RegexMatcher::Compile(const char *pattern, Error *e)
{
    delete expression;
    if (flags & RegexBase::FIXED)
        expression = new RegexFixed(flags);
    else
        expression = new Regex(flags);
    expression->Compile(pattern, e);
}

int RegexMatcher::Match(const char *subject, Error *e)
{
    return expression ? expression->Match(subject, e) : 0;
}

int64_t RegexMatcher::MatchBegin() const
{
    // Under NEGATE a result of 1 means nothing was found, so there is no position to give.
    return (flags & RegexBase::NEGATE) || !expression ? 0 : expression->MatchBegin();
}

int64_t RegexMatcher::MatchEnd() const
{
    return (flags & RegexBase::NEGATE) || !expression ? 0 : expression->MatchEnd();
}

// FlagParser (see flagparser.h): one pass over the leading options of an
// argument vector; the first error ends the pass and leaves the vector
// where the error was found.

#include "support/flagparser.h"

#include <cerrno>
#include <cstdlib>

#include "support/error.h"
#include "support/longoptiontable.h"
#include "support/msgcatalog.h"

namespace
{

// Turns the leading options of an argument vector into stored code, sub-flag and value triples,
// then judges how many plain arguments remain. Parse drives everything: it looks long names up
// among the allowed codes, reads letters from the flag string, and hands accepted values to Store,
// which GetValue later searches. Failures set an error and leave the loop for the shared tail that
// adds the usage text, while an explanation or a full table returns early. Stored flags share one
// count that Parse does not reset, so a second call on the same object adds to the first.
const char trueText[] = "true";

// The row of an allowed code whose long name is name (the first row with
// each code is the one a command allows).
const LongOptionTable::Row *FindAllowed(const int *allowed, const StrPtr &name)
{
    // A null list and an empty one both end the loop at once, so no long name is allowed.
    for (const int *code = allowed; code && *code; ++code)
    {
        // The name is a counted text, so lengths are compared first; a mere prefix such as "out"
        // cannot match "output".
        const LongOptionTable::Row *row = LongOptionTable::Find(*code);
        if (row && std::strlen(row->name) == name.Length() &&
            !std::memcmp(row->name, name.Text(), name.Length()))
            return row;
    }
    return nullptr;
}

const LongOptionTable::Row *FindAllowedLetter(const int *allowed, int letter)
{
    for (const int *code = allowed; code && *code; ++code)
    {
        const LongOptionTable::Row *row = LongOptionTable::Find(*code);
        if (row && row->letter == letter) return row;
    }
    return nullptr;
}

void SetUsageAndHelp(const ErrorId &usage, const LongOptionTable::Row *row, Error *e)
{
    e->Set(usage);
    if (row && row->help) e->Set(*row->help);
}

} // namespace

// Returns a pointer into the parser's own array, so it is valid no longer than the parser.
StrPtr *FlagParser::GetValue(int code, int subFlag, int n)
{
    // The && chain lowers n on matches alone. After "-i5 -i6", n = 1 passes over the first i and
    // returns "6". The sub-flag is cast to char as in Store, so values above 127 still compare
    // equal.
    for (int i = 0; i < count; ++i)
        if (codes[i] == code && subFlags[i] == static_cast<char>(subFlag) && n-- == 0)
            return &values[i];
    return nullptr;
}

// Makes no range check of its own: the caller must have seen count below maxFlags, as Parse does
// before storing.
void FlagParser::Store(int code, int subFlag, const StrPtr &value)
{
    codes[count] = code;
    subFlags[count] = static_cast<char>(subFlag);
    values[count] = value;
    ++count;
}

// "#" values: an optionally signed decimal integer that fits 64 bits and is
// not negative.  The text is converted in base 10, the base the check
// above it reads, so "010" is ten and "08" is eight.
bool FlagParser::CheckNumber(const StrPtr &value, const char *option, Error *e)
{
    StrBuf text(value); // values are counted texts; the checks need a terminator
    bool ok = StrPtr::IsNumeric(text.Text());
    if (ok)
    {
        // strtoll reports overflow through errno and does not clear it on success, so it is zeroed
        // first and the caller's value is put back afterwards. 9223372036854775808 gives ERANGE
        // and is refused.
        const int savedErrno = errno;
        errno = 0;
        const long long n = std::strtoll(text.Text(), nullptr, 10);
        ok = errno != ERANGE && n >= 0;
        errno = savedErrno;
    }
    if (!ok) e->Set(MsgSupp::OptionNeedsNonNegativeInteger) << option;
    return ok;
}

void FlagParser::Explain(const int *longOptions, const ErrorId &usage, Error *e)
{
    e->Set(usage);
    for (const int *code = longOptions; code && *code; ++code)
    {
        const LongOptionTable::Row *row = LongOptionTable::Find(*code);
        if (row && row->help) e->Set(*row->help);
    }
}

void FlagParser::Parse(int &argc, StrPtr *&argv, const char *flags, const int *longOptions,
                       int rules, const ErrorId &usage, Error *e)
{
    bool explain = false;
    bool stopped = false;
    bool failed = false;
    const StrRef trueValue(trueText, sizeof(trueText) - 1);

    while (argc > 0 && !stopped && !failed)
    {
        // The argument is copied before argv moves on. An empty text, a lone "-" or a text without
        // a leading dash ends the options and stays in the vector.
        const StrPtr arg = *argv;
        const char *text = arg.Text();
        const char *end = arg.End();
        if (arg.Length() < 2 || text[0] != '-') break;
        --argc;
        ++argv;

        if (text[1] == '-')
        {
            // A long option: "--name", "--name=value".
            const char *nameStart = text + 2;
            // The search is bounded by the counted length and stops at the first "=", so
            // "--name=a=b" has the value "a=b".
            const char *eq =
                static_cast<const char *>(std::memchr(nameStart, '=', end - nameStart));
            const StrRef name(nameStart, static_cast<unsigned>((eq ? eq : end) - nameStart));
            if (!explain && name.Length() == 7 && !std::memcmp(name.Text(), "explain", 7))
            {
                // Nothing is stored for this option; it changes how the next option is treated. If
                // none follows, the tail explains the whole list.
                explain = true;
                continue;
            }
            StrBuf option; // "-name", so the message reads "--name"
            option << "-" << name;
            const LongOptionTable::Row *row = FindAllowed(longOptions, name);
            if (!row)
            {
                e->Set(MsgSupp::InvalidOption) << option;
                failed = true;
                break;
            }
            // The first option after --explain is explained alone, and the pass ends without
            // checking the remaining arguments.
            if (explain)
            {
                SetUsageAndHelp(usage, row, e);
                return;
            }
            if (count >= maxFlags)
            {
                e->Set(MsgSupp::TooManyOptionsCommand);
                return;
            }
            // An option with a letter is stored under that letter, so one GetValue call finds both
            // spellings.
            const int code = row->letter ? row->letter : row->code;
            const StrRef afterEq =
                eq ? StrRef(eq + 1, static_cast<unsigned>(end - eq - 1)) : StrRef();
            StrPtr value = trueValue;
            switch (row->kind)
            {
            case LongOptionTable::VALUE:
            case LongOptionTable::NUMBER:
            case LongOptionTable::VALUE_STOP:
                // "--name=" counts as a given, empty value and does not consume the next argument.
                if (eq)
                    value = afterEq;
                else if (argc > 0)
                {
                    // The next argument is taken whatever it looks like, even with a leading dash.
                    value = *argv;
                    --argc;
                    ++argv;
                }
                else
                {
                    e->Set(MsgSupp::OptionNeedsArgument) << option;
                    failed = true;
                    // This leaves the switch, not the loop; the test of failed below keeps the
                    // option from being stored.
                    break;
                }
                if (row->kind == LongOptionTable::NUMBER && !CheckNumber(value, option.Text(), e))
                    failed = true;
                if (row->kind == LongOptionTable::VALUE_STOP) stopped = true;
                break;
            case LongOptionTable::OPTIONAL:
                // An optional value must be joined with "="; the next argument is never taken for
                // it.
                value = eq ? afterEq : StrRef();
                break;
            default:
                if (eq)
                {
                    e->Set(MsgSupp::UnexpectedArguments);
                    failed = true;
                }
                break;
            }
            if (failed) break;
            Store(code, 0, value);
            continue;
        }

        // A group of letters: "-yi 5", "-i5", "-zX5".
        for (const char *p = text + 1; p < end; ++p)
        {
            const char letter = *p;
            // Markers are ruled out because strchr would find them in the flag string as if they
            // were letters, and a zero because strchr would match the terminator.
            const char *spec = letter && letter != ':' && letter != '#' && letter != '$' &&
                                       letter != '+' && letter != '.'
                                   ? std::strchr(flags, letter)
                                   : nullptr;
            if (!spec)
            {
                // The message shows the rest of the group: with q unknown, "-yqz" reports "qz".
                e->Set(MsgSupp::InvalidOption) << StrRef(p, static_cast<unsigned>(end - p));
                failed = true;
                break;
            }
            if (explain)
            {
                const LongOptionTable::Row *row = FindAllowedLetter(longOptions, letter);
                e->Set(usage);
                if (row && row->help)
                    e->Set(*row->help);
                else if (!row && longOptions && *longOptions)
                    e->Set(MsgSupp::InvalidOption) << StrRef(p, 1);
                return;
            }
            if (count >= maxFlags)
            {
                e->Set(MsgSupp::TooManyOptionsCommand);
                return;
            }
            // For the last letter of the flag string this reads the terminator, which counts as no
            // marker.
            const char marker = spec[1];
            const StrRef option(p, 1);
            if (marker != ':' && marker != '#' && marker != '$' && marker != '+' && marker != '.')
            {
                Store(static_cast<unsigned char>(letter), 0, trueValue);
                // A plain flag lets the group go on, so "-yi 5" stores y and then gives i the
                // value 5.
                continue;
            }
            const char *rest = p + 1;
            if (marker == '.')
            {
                // The glued text may be empty, and the next argument is left alone.
                Store(static_cast<unsigned char>(letter), 0,
                      StrRef(rest, static_cast<unsigned>(end - rest)));
                break;
            }
            int subFlag = 0;
            if (marker == '+')
            {
                // The sub-flag must stand in the same argument as its letter; the value may follow
                // in the next one. "-zX5" and "-zX 5" both store z, X and "5".
                if (rest >= end)
                {
                    e->Set(MsgSupp::OptionNeedsFlagArgument) << option;
                    failed = true;
                    break;
                }
                subFlag = static_cast<unsigned char>(*rest++);
            }
            StrPtr value;
            if (rest < end)
                value = StrRef(rest, static_cast<unsigned>(end - rest));
            else if (argc > 0)
            {
                value = *argv;
                --argc;
                ++argv;
            }
            else
            {
                e->Set(MsgSupp::OptionNeedsArgument) << option;
                failed = true;
                break;
            }
            if (marker == '#')
            {
                StrBuf letterText(option);
                if (!CheckNumber(value, letterText.Text(), e))
                {
                    failed = true;
                    break;
                }
            }
            Store(static_cast<unsigned char>(letter), subFlag, value);
            if (marker == '$') stopped = true;
            // The value has used up the rest of the group, so no further letters are read from it.
            break;
        }
    }

    if (!failed && explain)
    {
        Explain(longOptions, usage, e);
        return;
    }
    if (!failed)
    {
        bool allowed;
        // One to three arguments select their rule bit by shifting: two give 1 << 1, which is
        // ARGS_TWO. Four or more need ARGS_MORE.
        if (argc == 0)
        {
            allowed = rules & (ARGS_NONE | ARGS_NONE_NULL);
            // ARGS_NONE wins when both bits are set. With ARGS_NONE_NULL alone the caller sees
            // argc 1 and must test argv for null before reading it.
            if (!(rules & ARGS_NONE) && (rules & ARGS_NONE_NULL))
            {
                argc = 1;
                argv = nullptr;
            }
        }
        else if (argc <= 3)
            allowed = rules & (1 << (argc - 1));
        else
            allowed = rules & ARGS_MORE;
        if (allowed) return;
        e->Set(rules & ARGS_NONE ? MsgSupp::UnexpectedArguments
                                 : MsgSupp::MissingWrongNumberArguments);
    }
    // Reached by a bad option and by a wrong argument count alike, so the usage follows the
    // specific message.
    e->Set(usage);
}

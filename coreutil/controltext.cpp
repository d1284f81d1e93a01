// ControlText (see controltext.h). Text without a control character, the
// usual case, is returned as it is, without a copy.

#include "coreutil/controltext.h"

#include <algorithm>

#include "support/ascii.h"

namespace ControlText
{

namespace
{

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

QString escaped(const QString &text, LineBreaks lineBreaks)
{
    // A tab can neither move the cursor back nor end a line: a message's
    // layout keeps it.
    const auto needsEscape = [lineBreaks](QChar c)
    {
        return isControl(c.unicode()) &&
               !((c == u'\n' || c == u'\t') && lineBreaks == LineBreaks::Kept);
    };
    if (std::none_of(text.begin(), text.end(), needsEscape)) return text;

    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text)
    {
        if (!needsEscape(c))
        {
            out.append(c);
            continue;
        }
        const unsigned value = c.unicode();
        out.append(QLatin1String("\\x"));
        out.append(QLatin1Char(Ascii::LowerHexDigit(value >> 4)));
        out.append(QLatin1Char(Ascii::LowerHexDigit(value)));
    }
    return out;
}

} // namespace ControlText

// ControlText::escaped: every control character of a name shown as "\x"
// and two hex digits, everything else (non-ASCII letters, the replacement
// character, backslashes) as it is; in a message of several lines the line
// feed alone may stay.

#include <gtest/gtest.h>

#include <QString>

#include "coreutil/controltext.h"

namespace controltext_test
{

namespace
{

TEST(ControlText, ControlCharactersAreShownEscaped)
{
    using ControlText::LineBreaks;
    const struct
    {
        const char *name;
        const char *utf8;
        LineBreaks lineBreaks;
        const char *shown;
    } cases[] = {
        {"plain path", "//depot/a/photo.png#1", LineBreaks::Escaped, "//depot/a/photo.png#1"},
        {"escape sequence", "//depot/\x1b[2J\x1b]0;x\x07.png", LineBreaks::Escaped,
         "//depot/\\x1b[2J\\x1b]0;x\\x07.png"},
        {"carriage return", "a\rb", LineBreaks::Escaped, "a\\x0db"},
        {"line feed in a name", "a\nFake log line", LineBreaks::Escaped, "a\\x0aFake log line"},
        {"tab", "a\tb", LineBreaks::Escaped, "a\\x09b"},
        {"DEL", "a\x7f", LineBreaks::Escaped, "a\\x7f"},
        {"C1 CSI and NEL in UTF-8",
         "a\xc2\x9b"
         "2J\xc2\x85"
         "b",
         LineBreaks::Escaped, "a\\x9b2J\\x85b"},
        {"first and last C1", "\xc2\x80\xc2\x9f", LineBreaks::Escaped, "\\x80\\x9f"},
        {"non-ASCII letters stay",
         "//depot/Gr\xc3\xbc\xc3\x9f"
         "e/\xe6\x97\xa5\xf0\x9f\x98\x80",
         LineBreaks::Escaped,
         "//depot/Gr\xc3\xbc\xc3\x9f"
         "e/\xe6\x97\xa5\xf0\x9f\x98\x80"},
        {"no-break space and U+00A0 onwards stay", "a\xc2\xa0\xc2\xa9", LineBreaks::Escaped,
         "a\xc2\xa0\xc2\xa9"},
        {"backslash stays", "a\\x1b", LineBreaks::Escaped, "a\\x1b"},
        {"message keeps its line feeds", "line one\nline\r two\x1b", LineBreaks::Kept,
         "line one\nline\\x0d two\\x1b"},
        {"message keeps its indents", "list:\n\tone\n\ttwo", LineBreaks::Kept,
         "list:\n\tone\n\ttwo"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ControlText::escaped(QString::fromUtf8(c.utf8), c.lineBreaks).toUtf8(),
                  QByteArray(c.shown));
    }
    // NUL and the unit separator (a C string of the table would end at the NUL).
    EXPECT_EQ(ControlText::escaped(QString::fromUtf8(QByteArray("a\0b\x1f", 4))),
              QStringLiteral("a\\x00b\\x1f"));
}

} // namespace

} // namespace controltext_test

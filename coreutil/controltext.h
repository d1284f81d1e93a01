// Text from outside (depot paths, a server's messages, a converter's
// output) as the log and the console show it: every control character
// (C0, DEL and C1, that is Unicode's "Cc" class) written as "\x" and two
// hex digits, so a name holding an escape sequence or a carriage return can
// neither drive the administrator's terminal nor forge a log line. All
// other characters, non-ASCII ones included, stay as they are.

#pragma once

#include <QString>

namespace ControlText
{

enum class LineBreaks
{
    Escaped, // a name: one line, whatever it holds
    Kept     // a message of several lines: LF stays a line break, TAB an indent
};

QString escaped(const QString &text, LineBreaks lineBreaks = LineBreaks::Escaped);

} // namespace ControlText

// Depot paths in the server's escaped form.
//
// The server gives '@' and '#' (revision specifiers) and '*' and '%'
// (wildcards) a meaning of their own, so a name that contains one travels
// escaped: "%40", "%23", "%2A", "%25". The framework holds a depot path in up
// to three forms: escaped (server form), marked (a pattern form in which '*'
// is a wildcard and a literal asterisk is written "**%") and plain (as users
// and the local file system see it). The assertions are debugging aids that
// only warn when a path shows up in the wrong form.

#pragma once

#include <QString>

// The escaped form of a plain text: '@', '#', '%' and '*' become "%40",
// "%23", "%25" and "%2A".
QString escapePathWildcards(const QString &text);
// The plain form of an escaped text: only the escapes of those four
// characters are decoded (in either case); "%%" and other escapes stay.
QString unescapePathWildcards(const QString &text);
// The escaped form of a marked text: wildcards '*' survive, "**%" becomes
// "%2A", everything else is escaped.
QString escapeMarkedPath(const QString &marked);
// The marked form of a plain text whose asterisks are all literal.
QString markLiteralAsterisks(const QString &text);
// True when the path holds '#', '*' or '@', or a '%' that (in strict mode
// always, else unless two hexadecimal digits follow) is not an escape.
bool containsUnescapedChars(const QString &path, bool strict);

class EscapedPath
{
public:
    EscapedPath() = default;
    static EscapedPath fromEscaped(const QString &escaped);
    static EscapedPath fromPlain(const QString &plain);

    // Derives the escaped form when it is not set (from the plain form, else
    // from the marked one) and gives the record; read escapedForm() then.
    EscapedPath &escaped();
    // The plain form, derived first when it is not set.
    QString plain();

    const QString &escapedForm() const { return escapedText; }
    const QString &markedForm() const { return markedText; }
    const QString &plainForm() const { return plainText; }

private:
    QString escapedText;
    QString markedText;
    QString plainText;
};

// Warn when a path that must be escaped holds unescaped characters or a
// double escape ("%25" followed by two hexadecimal digits).
void assertEscaped(const QString &path, const char *file, int line);
// Warn when a path that must be plain holds an escape.
void assertNotEscaped(const QString &path, const char *file, int line);
// True for the test paths whose names hold escape-like text on purpose.
bool isKnownEscapedPath(const QString &path);
// Emits the warning ASSERT: "message" in file F, line N.
void reportAssertion(const char *message, const char *file, int line);

// Escaping of depot paths and the three-form record (escapedpath.h).
//
// The conversions go through the client library's byte-level encoder and
// decoder on the UTF-8 form, so the framework and the client library agree on
// every byte. Paths without the characters concerned, the common case for
// every fstat record, are handed back unchanged without a conversion.

#include "coreutil/escapedpath.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include "coreutil/stringcache.h"
#include "support/strbuf.h"
#include "support/strutil.h"

namespace
{

// Converts depot paths between the escaped, marked and plain forms and warns about a path that
// turns up in the wrong one. Both conversion directions first look for a character that matters,
// and only then go through UTF-8 and the client library's coder. An EscapedPath starts with one
// form set and derives another on request, keeping the result in its own fields. The assertions
// only read the path and send their findings to reportAssertion(), so the caller carries on either
// way.
bool hasAnyOf(const QString &text, const char *chars)
{
    for (QChar c : text)
        for (const char *p = chars; *p; ++p)
            if (c == QLatin1Char(*p)) return true;
    return false;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString throughUtf8(const QString &text, void (*code)(const StrPtr &, StrBuf &))
{
    // The named local keeps the UTF-8 buffer alive until code has read it; a temporary would be
    // gone after the next statement.
    const QByteArray bytes = text.toUtf8();
    StrRef in(bytes.constData(), static_cast<unsigned>(bytes.size()));
    StrBuf out;
    code(in, out);
    return QString::fromUtf8(out.Text(), static_cast<qsizetype>(out.Length()));
}

const QString &escapedPercent()
{
    // Taken from the encoder once, so assertEscaped() searches for exactly the spelling that the
    // encoder produces for a percent sign.
    static const QString text = escapePathWildcards(QStringLiteral("%"));
    return text;
}

// Depot paths of test data whose names really hold "%25" before two
// hexadecimal digits; none are known to this system.
const QStringList &knownDoubleEscapedPaths()
{
    static const QStringList paths;
    return paths;
}

// Depot paths whose names hold a literal escape-like text; none known.
const QStringList &knownEscapedPaths()
{
    static const QStringList paths;
    return paths;
}

} // namespace

QString escapePathWildcards(const QString &text)
{
    // '%' belongs in this set because a bare percent sign would otherwise read as the start of an
    // escape. Escaping is therefore not idempotent: "a@b" gives "a%40b", and a second pass gives
    // "a%2540b".
    if (!hasAnyOf(text, "@#%*")) return text;
    return throughUtf8(text, &StrUtil::EncodeWildcards);
}

QString unescapePathWildcards(const QString &text)
{
    if (!text.contains(u'%')) return text;
    return throughUtf8(text, &StrUtil::DecodeWildcards);
}

QString markLiteralAsterisks(const QString &text)
{
    QString result = text;
    return result.replace(QStringLiteral("*"), QStringLiteral("**%"));
}

QString escapeMarkedPath(const QString &marked)
{
    const QString star = wildcardStar();
    // The marker has to be split off before the wildcards, since splitting at the stars first
    // would tear "**%" apart. For example "a*b**%c@" gives the parts "a*b" and "c@", which end up
    // as "a*b%2Ac%40".
    QStringList parts = marked.split(QStringLiteral("**%"), Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (QString &part : parts)
    {
        QStringList pieces = part.split(star, Qt::KeepEmptyParts, Qt::CaseSensitive);
        for (QString &piece : pieces)
            piece = escapePathWildcards(piece);
        part = pieces.join(star);
    }
    // The escaped asterisk is put in only after the parts are encoded; earlier, its own '%' would
    // be escaped again to "%252A".
    return parts.join(QStringLiteral("%2A"));
}

bool containsUnescapedChars(const QString &path, bool strict)
{
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i)
    {
        const QChar c = path.at(i);
        if (c == u'#' || c == u'*' || c == u'@') return true;
        if (c == u'%')
        {
            if (strict) return true;
            // The length test comes first so that at() stays within the text. In "a%2" the '%' is
            // at 1 and n is 3, so the escape is cut short and counts as unescaped.
            if (i + 2 >= n || !isHexDigit(path.at(i + 1)) || !isHexDigit(path.at(i + 2)))
                return true;
        }
    }
    return false;
}

EscapedPath EscapedPath::fromEscaped(const QString &escaped)
{
    EscapedPath path;
    path.escapedText = escaped;
    return path;
}

EscapedPath EscapedPath::fromPlain(const QString &plain)
{
    EscapedPath path;
    path.plainText = plain;
    return path;
}

EscapedPath &EscapedPath::escaped()
{
    // An empty string stands for "not set", so a form that is already there is returned without
    // being compared with the others.
    if (escapedText.isEmpty())
    {
        if (!plainText.isEmpty())
            escapedText = escapePathWildcards(plainText);
        else if (!markedText.isEmpty())
            escapedText = escapeMarkedPath(markedText);
    }
    return *this;
}

QString EscapedPath::plain()
{
    if (plainText.isEmpty())
    {
        if (!escapedText.isEmpty())
            plainText = unescapePathWildcards(escapedText);
        else if (!markedText.isEmpty())
            plainText = QString(markedText).replace(QStringLiteral("**%"), QStringLiteral("*"));
    }
    return plainText;
}

void reportAssertion(const char *message, const char *file, int line)
{
    const QString text = QStringLiteral("ASSERT: \"%1\" in file %2, line %3")
                             .arg(QString::fromUtf8(message), QString::fromUtf8(file))
                             .arg(line);
    // The text is passed as an argument, not as the format, because paths in it can contain '%'
    // sequences that printf would interpret.
    QMessageLogger(nullptr, 0, nullptr).warning("%s", text.toLocal8Bit().constData());
}

void assertEscaped(const QString &path, const char *file, int line)
{
    // A finding here does not end the check, so one path can give both this warning and the double
    // escape warning.
    if (containsUnescapedChars(path, false))
        reportAssertion(("ContainsUnescaped: " + path).toLocal8Bit().constData(), file, line);

    const QString &percent = escapedPercent();
    qsizetype from = 0;
    for (;;)
    {
        const qsizetype found = path.indexOf(percent, from, Qt::CaseSensitive);
        if (found < 0) return;
        const qsizetype p = found + percent.size();
        // Fewer than two characters remain, so neither this match nor a later one can be followed
        // by two digits.
        if (path.size() - p < 2) return;
        // In "%2540" the match ends at 3 and "40" follows, so it is reported; in "%25zone" the 'z'
        // is no hexadecimal digit and the search goes on.
        if (isHexDigit(path.at(p)) && isHexDigit(path.at(p + 1)))
        {
            for (const QString &known : knownDoubleEscapedPaths())
                if (path.contains(known, Qt::CaseSensitive)) return;
            reportAssertion(("IsDoubleZVEscaped: " + path).toLocal8Bit().constData(), file, line);
            return;
        }
        from = p;
    }
}

void assertNotEscaped(const QString &path, const char *file, int line)
{
    const qsizetype n = path.size();
    for (qsizetype i = 0; i + 2 < n; ++i)
    {
        // Two hexadecimal digits after '%' are enough, so "%20" is reported as well, although
        // unescapePathWildcards() leaves it as it is. The first hit settles the result, which
        // limits a path to one warning.
        if (path.at(i) == u'%' && isHexDigit(path.at(i + 1)) && isHexDigit(path.at(i + 2)))
        {
            if (!isKnownEscapedPath(path))
                reportAssertion(("ContainsZVEscaped: " + path).toLocal8Bit().constData(), file,
                                line);
            return;
        }
    }
}

bool isKnownEscapedPath(const QString &path)
{
    for (const QString &known : knownEscapedPaths())
        if (path.startsWith(known, Qt::CaseSensitive)) return true;
    return false;
}

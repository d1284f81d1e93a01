// JsonDuplicateKey (see jsonduplicatekey.h): a small scanner over a JSON
// text that the framework's reader has already accepted, so it only walks
// what is valid; keys are compared as decoded ("a" and "\u0061" are one
// key), strings are skipped with their escapes, and nesting is bounded.

#include "daemon/jsonduplicatekey.h"

#include <QJsonValue>
#include <QSet>

#include "daemon/thumbsettings.h"

namespace
{

// Deeper than the framework's reader nests.
constexpr int deepest = 4096;

class Scanner
{
public:
    explicit Scanner(const QByteArray &text) : text(text) {}

    JsonDuplicateKey run()
    {
        // The byte order mark the framework's reader passes over.
        if (text.startsWith("\xEF\xBB\xBF")) at = 3;
        skipSpace();
        (void)value(QString(), 0);
        return found;
    }

private:
    // False ends the whole scan (a duplicate found, or text it cannot
    // follow).
    bool value(const QString &path, int depth)
    {
        if (depth > deepest || at >= text.size()) return false;
        const char c = text.at(at);
        if (c == '{') return object(path, depth);
        if (c == '[') return array(path, depth);
        if (c == '"')
        {
            QString ignored;
            return string(&ignored);
        }
        // A number, true, false or null.
        while (at < text.size() && !isDelimiter(text.at(at)))
            ++at;
        return true;
    }

    bool object(const QString &path, int depth)
    {
        ++at;
        QSet<QString> keys;
        skipSpace();
        if (peek('}'))
        {
            ++at;
            return true;
        }
        for (;;)
        {
            skipSpace();
            const qsizetype keyStart = at;
            QString key;
            if (!peek('"') || !string(&key)) return false;
            const QString keyPath = (path.isEmpty() ? QString() : path + QLatin1Char('.')) +
                                    jsonValueText(QJsonValue(key));
            if (keys.contains(key))
            {
                setFound(keyPath, keyStart);
                return false;
            }
            keys.insert(key);
            skipSpace();
            if (!peek(':')) return false;
            ++at;
            skipSpace();
            if (!value(keyPath, depth + 1)) return false;
            skipSpace();
            if (peek(','))
            {
                ++at;
                continue;
            }
            if (!peek('}')) return false;
            ++at;
            return true;
        }
    }

    bool array(const QString &path, int depth)
    {
        ++at;
        skipSpace();
        if (peek(']'))
        {
            ++at;
            return true;
        }
        for (qsizetype index = 0;; ++index)
        {
            skipSpace();
            if (!value(path + QStringLiteral("[%1]").arg(index), depth + 1)) return false;
            skipSpace();
            if (peek(','))
            {
                ++at;
                continue;
            }
            if (!peek(']')) return false;
            ++at;
            return true;
        }
    }

    // At the opening quote; decodes the string into out.
    bool string(QString *out)
    {
        ++at;
        qsizetype run = at;
        for (;;)
        {
            if (at >= text.size()) return false;
            const char c = text.at(at);
            if (c == '"')
            {
                out->append(QString::fromUtf8(text.constData() + run, at - run));
                ++at;
                return true;
            }
            if (c != '\\')
            {
                ++at;
                continue;
            }
            out->append(QString::fromUtf8(text.constData() + run, at - run));
            if (at + 1 >= text.size()) return false;
            const char escape = text.at(at + 1);
            at += 2;
            switch (escape)
            {
            case 'b':
                out->append(QChar(0x08));
                break;
            case 'f':
                out->append(QChar(0x0c));
                break;
            case 'n':
                out->append(QChar(0x0a));
                break;
            case 'r':
                out->append(QChar(0x0d));
                break;
            case 't':
                out->append(QChar(0x09));
                break;
            case 'u':
            {
                // One UTF-16 unit; a pair's two halves come as two escapes
                // and join in the string.
                if (at + 4 > text.size()) return false;
                bool ok = false;
                const uint unit = QByteArray(text.constData() + at, 4).toUInt(&ok, 16);
                if (!ok) return false;
                out->append(QChar(char16_t(unit)));
                at += 4;
                break;
            }
            default:
                // '"', '\\' and '/' stand for themselves.
                out->append(QLatin1Char(escape));
                break;
            }
            run = at;
        }
    }

    void setFound(const QString &path, qsizetype offset)
    {
        const qsizetype lineStart = offset == 0 ? 0 : text.lastIndexOf('\n', offset - 1) + 1;
        found.path = path;
        found.line = text.left(offset).count('\n') + 1;
        found.column =
            QString::fromUtf8(text.constData() + lineStart, offset - lineStart).size() + 1;
    }

    static bool isDelimiter(char c)
    {
        return c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    }

    void skipSpace()
    {
        while (at < text.size() && (text.at(at) == ' ' || text.at(at) == '\t' ||
                                    text.at(at) == '\n' || text.at(at) == '\r'))
            ++at;
    }

    bool peek(char c) const { return at < text.size() && text.at(at) == c; }

    const QByteArray &text;
    qsizetype at = 0;
    JsonDuplicateKey found;
};

} // namespace

JsonDuplicateKey JsonDuplicateKey::find(const QByteArray &text)
{
    return Scanner(text).run();
}

// A pool of texts for the object model and the server's wildcard syntax.
//
// The object cache owns one StringCache: objects intern their repeated texts
// (owners, client path prefixes) so that equal texts share one buffer, take
// preformatted decimal texts for small numbers, and memoise computed texts.
// The pool can be bounded (setLimit) because a long-running daemon would
// otherwise keep every per-file text it ever interned.
// containsWildcards and the two shared wildcard texts serve the path helpers.

#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

class StringCache
{
public:
    StringCache() = default;

    // The stored copy of an equal text (sharing its buffer), or the text
    // itself after storing it.
    QString intern(const QString &text);
    // The decimal text of n, from the table when n is below its size.
    QString number(quint32 n) const;
    // The memo text under the key, or a null text.
    QString lookup(const QString &key) const;
    void store(const QString &key, const QString &value);
    // Makes the number table exactly the texts of 0 to count - 1.
    void fillNumbers(int count);

    // At most this many interned texts and this many memo entries are kept;
    // reaching the bound empties that table (texts handed out stay valid,
    // they merely stop being shared with later equal texts). 0: no bound.
    void setLimit(int entries) { limit = entries; }
    int internCount() const { return internSet.size(); }
    int memoCount() const { return memo.size(); }
    // Forgets interned texts and memo entries, for instance after a change.
    void clear();

private:
    QMap<QString, bool> internSet;
    QMap<QString, QString> memo;
    QStringList numberTexts;
    int limit = 0;
};

// True when the depot path uses the server's wildcards: "*", "..." or a
// positional "%%1" to "%%9".
bool containsWildcards(const QString &path);

// Copies of the shared texts "*" and "...".
QString wildcardStar();
QString wildcardEllipsis();

// Qt::CaseSensitive for true, Qt::CaseInsensitive for false.
Qt::CaseSensitivity toCaseSensitivity(bool caseSensitive);

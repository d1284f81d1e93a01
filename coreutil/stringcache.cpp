// The string pool of the object model and the wildcard tests (stringcache.h).

#include "coreutil/stringcache.h"

#include <QRegularExpression>

QString StringCache::intern(const QString &text)
{
    auto it = internSet.constFind(text);
    // The stored key is returned, not the argument, so the caller can drop its own buffer.
    if (it != internSet.constEnd()) return it.key();
    // Emptied before the insert: with a limit of 2, a third distinct text leaves a count of 1.
    if (limit > 0 && internSet.size() >= limit) internSet.clear();
    internSet.insert(text, true);
    return text;
}

QString StringCache::number(quint32 n) const
{
    // After fillNumbers(100), 99 comes from the table and 100 is formatted anew.
    if (n < static_cast<quint32>(numberTexts.size()))
        return numberTexts.at(static_cast<qsizetype>(n));
    return QString::number(n, 10);
}

QString StringCache::lookup(const QString &key) const
{
    auto it = memo.constFind(key);
    // A stored null text cannot be told from a missing key.
    return it == memo.constEnd() ? QString() : it.value();
}

void StringCache::store(const QString &key, const QString &value)
{
    // Replacing an existing key does not grow the memo, so a full table is kept then.
    if (limit > 0 && memo.size() >= limit && !memo.contains(key)) memo.clear();
    memo.insert(key, value);
}

void StringCache::fillNumbers(int count)
{
    if (count < 0) count = 0;
    numberTexts.resize(count);
    for (int i = 0; i < count; ++i)
        numberTexts[i] = QString::number(i);
}

void StringCache::clear()
{
    // The number table and the limit stay, as decimal texts never go stale.
    internSet.clear();
    memo.clear();
}

QString wildcardStar()
{
    static const QString star = QStringLiteral("*");
    return star;
}

QString wildcardEllipsis()
{
    static const QString ellipsis = QStringLiteral("...");
    return ellipsis;
}

bool containsWildcards(const QString &path)
{
    // Matches anywhere in the path: "%%0" fails, while "%%10" passes through its "%%1".
    static const QRegularExpression positional(QStringLiteral("%%[1-9]"));
    if (path.contains(wildcardStar(), Qt::CaseSensitive)) return true;
    if (path.contains(wildcardEllipsis(), Qt::CaseSensitive)) return true;
    return positional.match(path).hasMatch();
}

Qt::CaseSensitivity toCaseSensitivity(bool caseSensitive)
{
    return caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

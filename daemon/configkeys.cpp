// ConfigKeys (see configkeys.h).

#include "daemon/configkeys.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <vector>

namespace
{

// Every key the daemon reads, by its path; "[]" is any element of a list.
// A new key is one line here.
const char *const knownKeys[] = {
    "settings",
    "settings.logFile",
    "settings.logSizeLimit",
    "settings.statusFile",
    "settings.pollInterval",
    "settings.connection",
    "settings.connection.port",
    "settings.connection.user",
    "settings.connection.client",
    "settings.connection.allowCommandPipe",
    "settings.nativeSize",
    "settings.nativeSize.width",
    "settings.nativeSize.height",
    "settings.maxFileSize",
    "settings.converterDiskLimit",
    "conversions",
    "conversions[].extensions",
    "conversions[].execPath",
    "conversions[].arguments",
    "conversions[].convertToPng",
    "conversions[].thumbnailExtension",
    "conversions[].sandbox",
};

// The edits (insert, delete, replace) from one text to the other, letters
// compared without case: "Client" is the key "client" at no distance.
qsizetype editDistance(const QString &a, const QString &b)
{
    const QString x = a.toCaseFolded();
    const QString y = b.toCaseFolded();
    // One row of the distance table is enough: before round i it holds the distances from the
    // first i-1 letters of x to every beginning of y. The extra element stands for the empty
    // beginning.
    std::vector<qsizetype> row(size_t(y.size()) + 1);
    for (qsizetype j = 0; j <= y.size(); ++j)
        row[size_t(j)] = j;
    for (qsizetype i = 1; i <= x.size(); ++i)
    {
        // Keeps the upper left neighbour, which the write to row[0] would otherwise destroy.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= y.size(); ++j)
        {
            const qsizetype above = row[size_t(j)];
            // The cheapest of deleting a letter, inserting one, or replacing one, where equal
            // letters cost nothing. "pollIntervall" against "pollInterval" ends at 1.
            row[size_t(j)] = std::min(
                {above + 1, row[size_t(j) - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[size_t(y.size())];
}

// The known key of the object (parent pattern) nearest to name, when it is
// near enough to be a slip of the keyboard; empty otherwise.
QString nearestKnown(const QString &parentPattern, const QString &name)
{
    const QString prefix = parentPattern.isEmpty() ? QString() : parentPattern + QLatin1Char('.');
    QString best;
    qsizetype bestDistance = 0;
    for (const char *known : knownKeys)
    {
        const QString key = QString::fromLatin1(known);
        if (!key.startsWith(prefix)) continue;
        const QString leaf = key.mid(prefix.size());
        // Keeps direct children only: below "settings" the leaf "connection.port" is passed over,
        // while "connection" stays a candidate.
        if (leaf.contains(QLatin1Char('.')) || leaf.contains(QLatin1Char('['))) continue;
        const qsizetype distance = editDistance(name, leaf);
        // An empty best marks that there is no candidate yet, since bestDistance means nothing
        // until then. On a tie the key that stands earlier in the table wins.
        if (best.isEmpty() || distance < bestDistance)
        {
            best = leaf;
            bestDistance = distance;
        }
    }
    // Two slips, or a third of a longer name.
    const qsizetype allowed = std::max<qsizetype>(2, name.size() / 3);
    // A name of 13 letters may differ by 4 edits; names of up to 8 letters get the minimum of 2.
    return !best.isEmpty() && bestDistance <= allowed ? best : QString();
}

// Carries two paths side by side: pattern writes each list index as "[]" to match the table, shown
// keeps the real index for the message. Recursion happens only below known keys, so the table
// limits its depth, however deeply the document is nested.
void walk(const QJsonObject &object, const QString &pattern, const QString &shown,
          const QString &file, QStringList *lines)
{
    for (auto it = object.begin(); it != object.end(); ++it)
    {
        const QString key = it.key();
        const QString keyPattern = pattern.isEmpty() ? key : pattern + QLatin1Char('.') + key;
        const QString keyShown = shown.isEmpty() ? key : shown + QLatin1Char('.') + key;
        if (!ConfigKeys::isKnown(keyPattern))
        {
            // The suggestion repeats the shown path, so "conversions[2].execPth" leads to
            // "conversions[2].execPath". The arg call with several strings fills all places in one
            // pass, so a "%1" inside a key or file name stays as it is.
            const QString near = nearestKnown(pattern, key);
            lines->append(
                QStringLiteral("unknown key %1 in %2%3")
                    .arg(keyShown, file,
                         near.isEmpty()
                             ? QString()
                             : QStringLiteral(" (did you mean %1?)")
                                   .arg(shown.isEmpty() ? near : shown + QLatin1Char('.') + near)));
            // An unknown object gets one line for itself and none for its contents.
            continue;
        }
        const QJsonValue value = it.value();
        if (value.isObject())
            walk(value.toObject(), keyPattern, keyShown, file, lines);
        else if (value.isArray())
        {
            const QJsonArray elements = value.toArray();
            // Elements that are not objects, such as strings or nested lists, hold no keys to look
            // up and are passed over.
            for (qsizetype i = 0; i < elements.size(); ++i)
                if (elements.at(i).isObject())
                    walk(elements.at(i).toObject(), keyPattern + QStringLiteral("[]"),
                         keyShown + QStringLiteral("[%1]").arg(i), file, lines);
        }
    }
}

} // namespace

namespace ConfigKeys
{

bool isKnown(const QString &pattern)
{
    // Case matters here, unlike in editDistance: "settings.LogFile" is unknown, and the suggestion
    // then finds "logFile" at distance 0.
    return std::any_of(std::begin(knownKeys), std::end(knownKeys),
                       [&pattern](const char *known) { return pattern == QLatin1String(known); });
}

QStringList unknownKeyLines(const QJsonObject &document, const QString &file)
{
    QStringList lines;
    // Empty paths mark the root, so top-level keys are shown without a leading dot.
    walk(document, QString(), QString(), file, &lines);
    return lines;
}

} // namespace ConfigKeys

// Readers of numbered tagged fields (numberedtags.h).

#include "op/numberedtags.h"

namespace Op
{

QStringList readNumberedTaggedValues(const TagDict &record, const QString &name)
{
    QStringList values;
    for (int i = 0;; ++i)
    {
        const auto found = record.constFind(name + QString::number(i));
        // The first gap ends the list: with depotFile0, depotFile1 and depotFile3 present, two
        // values are returned.
        if (found == record.constEnd()) break;
        values.append(found.value());
    }
    return values;
}

QList<TagDict> readNumberedTaggedRecords(const TagDict &record, const QStringList &names)
{
    QList<TagDict> rows;
    // Without names there is no first one to test for the end of the list.
    if (names.isEmpty()) return rows;
    for (int i = 0;; ++i)
    {
        const QString suffix = QString::number(i);
        // The first name alone decides the number of rows; another field missing at this index
        // does not end the list.
        if (!record.contains(names.first() + suffix)) break;
        TagDict row;
        for (const QString &name : names)
            row.insert(name, record.value(name + suffix, QString(QLatin1String(""))));
        rows.append(row);
    }
    return rows;
}

QString firstTaggedValue(const TagDict &record, const QStringList &names)
{
    for (const QString &name : names)
    {
        const auto found = record.constFind(name);
        // A null value counts as missing and the search goes on; an empty, non-null one is
        // returned.
        if (found != record.constEnd() && !found.value().isNull()) return found.value();
    }
    return QString();
}

} // namespace Op

// Form field values (see formvalues.h).

#include "obj/formvalues.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <limits>

namespace Obj
{

namespace
{

// The list fields that carry a parallel numbered comment entry.
QString commentFieldOf(const QString &listField)
{
    // Entries pair by number: Paths3 takes its comment from PathsComment3. A field not listed here
    // gives an empty string, which setFromTaggedData takes to mean that it has no comment entries.
    static const QHash<QString, QString> table = {
        {QStringLiteral("Paths"), QStringLiteral("PathsComment")},
        {QStringLiteral("Remapped"), QStringLiteral("RemappedComment")},
        {QStringLiteral("Ignored"), QStringLiteral("IgnoredComment")},
        {QStringLiteral("View"), QStringLiteral("ViewComment")},
    };
    return table.value(listField);
}

// Reduces the number modulo 2^32 before writing it, so a negative sum wraps instead of carrying a
// sign: -1 becomes "4294967295".
QString unsigned32(qint64 n)
{
    return QString::number(quint32(quint64(n)));
}

} // namespace

QVariant FormValues::value(const QString &name) const
{
    const QVariant stored = values.value(name);
    if (stored.isNull())
    {
        // With neither a stored value nor an extra, the null variant is what the caller gets.
        const auto extra = extras.constFind(name);
        if (extra != extras.constEnd()) return QVariant(extra.value());
    }
    return stored;
}

QVariant FormValues::propertyValue(const QByteArray &name, const Op::FormDesc &desc) const
{
    const QString fieldName = QString::fromUtf8(name);
    const QVariant result = value(fieldName);
    if (desc.field(fieldName).type() != Op::FieldDesc::Date) return result;
    bool ok = false;
    // Stored dates are decimal text, as dateFieldToEpochSeconds writes them. Text that is no
    // unsigned 32-bit number, the empty text included, gives 0 and so the epoch itself, not an
    // invalid date-time.
    const quint32 seconds = result.toString().toUInt(&ok);
    return QVariant(QDateTime::fromSecsSinceEpoch(ok ? seconds : 0, Qt::LocalTime));
}

void FormValues::setFromTaggedData(const Op::TagDict &record, const Op::FormDesc &desc,
                                   int serverTimeZoneOffset, bool useServerTimeZone)
{
    // Collects each tag a field has claimed; the last loop files the rest of the record under
    // extras.
    QSet<QString> seen;
    seen.reserve(record.size());
    const QList<Op::FieldDesc> fields = desc.fields();
    for (const Op::FieldDesc &field : fields)
    {
        const QString name = field.name();
        switch (field.type())
        {
        case Op::FieldDesc::WordList:
        case Op::FieldDesc::LineList:
        {
            const QString commentField = commentFieldOf(name);
            QStringList lines;
            // Numbering starts at 0 and the first missing number ends the list. With Paths0 and
            // Paths2 but no Paths1, only Paths0 is gathered, and Paths2 ends up among the extras
            // unless another field claims it.
            for (int i = 0;; ++i)
            {
                const QString tag = name + QString::number(i);
                seen.insert(tag);
                const auto entry = record.constFind(tag);
                if (entry == record.constEnd()) break;
                QString line = entry.value();
                if (!commentField.isEmpty())
                {
                    // The comment tag is not marked as seen, so the comment is joined to its line
                    // here and also kept as an extra, unless a field of its own claims it.
                    const auto comment = record.constFind(commentField + QString::number(i));
                    if (comment != record.constEnd())
                    {
                        // The separating blanks go in only after some text; an entry with an empty
                        // line and a comment becomes the comment alone.
                        if (!line.isEmpty()) line += QLatin1String("    ");
                        line += comment.value();
                    }
                }
                // Entries left empty are dropped, so a position in the stored list can be lower
                // than the entry's number in the record.
                if (!line.isEmpty()) lines.append(line);
            }
            values.insert(name, lines);
            break;
        }
        case Op::FieldDesc::Select:
        {
            seen.insert(name);
            const auto entry = record.constFind(name);
            // An absent required field keeps its earlier value. An absent optional one is removed,
            // after which value() can fall back to an extra of the same name.
            if (entry != record.constEnd())
                values.insert(name, entry.value());
            else if (!field.required())
                values.remove(name);
            break;
        }
        case Op::FieldDesc::Date:
            seen.insert(name);
            values.insert(name, dateFieldToEpochSeconds(record.value(name), serverTimeZoneOffset,
                                                        useServerTimeZone));
            break;
        default:
            seen.insert(name);
            values.insert(name, record.value(name));
            break;
        }
    }
    for (auto entry = record.constBegin(); entry != record.constEnd(); ++entry)
    {
        if (!seen.contains(entry.key())) extras.insert(entry.key(), entry.value());
    }
}

QList<QByteArray> formFieldNames(const Op::FormDesc &desc)
{
    QList<QByteArray> names;
    const QList<Op::FieldDesc> fields = desc.fields();
    names.reserve(fields.size());
    for (const Op::FieldDesc &field : fields)
        names.append(field.name().toUtf8());
    return names;
}

QString dateFieldToEpochSeconds(const QString &text, qint32 offset, bool useServerTimeZone)
{
    if (text.isEmpty() || text == QLatin1String("0")) return QString();
    bool ok = false;
    const quint32 unsignedNumber = text.toUInt(&ok);
    // A plain number has the offset added, the reverse of the ISO case below: "1000" with offset
    // 3600 gives "4600" when useServerTimeZone is set and stays "1000" otherwise.
    if (ok) return unsigned32(qint64(unsignedNumber) + (useServerTimeZone ? offset : 0));
    // Reached by negative numbers, which toUInt refuses: "-5" without an offset is written as
    // "4294967291".
    const qint32 signedNumber = text.toInt(&ok);
    if (ok) return unsigned32(qint64(signedNumber) + (useServerTimeZone ? offset : 0));

    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    // What an unreadable date should give is ours to say: the text itself,
    // as for the dates beyond 32 bits.
    if (!moment.isValid()) return text;
    const qint64 seconds = moment.toSecsSinceEpoch();
    // For example, "1970-01-01T01:00:00Z" is 3600 seconds; with offset 3600 it gives "0", or
    // "3600" when useServerTimeZone is set.
    const qint64 shifted = useServerTimeZone ? seconds : seconds - offset;
    // The range is tested on the seconds before the shift, so the offset alone never moves a date
    // into the 64-bit form: 2147483647 with offset -3600 gives 2147487247, which still fits 32
    // unsigned bits.
    if (seconds >= std::numeric_limits<qint32>::min() &&
        seconds <= std::numeric_limits<qint32>::max())
        return unsigned32(shifted);
    // Beyond 2038 the same offset applies; the seconds no longer fit the
    // unsigned 32-bit form, so they are written in full.
    return QString::number(shifted);
}

QList<QStringView> splitSpecWords(QStringView text)
{
    static const QRegularExpression wordStart(QStringLiteral("\\S"));
    static const QRegularExpression wordEnd(QStringLiteral("[\\s\\n]"));
    QList<QStringView> words;
    qsizetype position = 0;
    while (words.size() < 10)
    {
        const QRegularExpressionMatch start = wordStart.match(text, position);
        if (!start.hasMatch()) break;
        const qsizetype first = start.capturedStart();
        QStringView word;
        // Only a quote at the start of a word groups blanks. In "a b" c the first word is a b
        // without its quotes, and the search goes on just after the closing one. An empty pair of
        // quotes gives an empty word, while a quote inside a word is an ordinary character.
        if (text[first] == QLatin1Char('"'))
        {
            const qsizetype closing = text.indexOf(QLatin1Char('"'), first + 1);
            if (closing < 0) break;
            word = text.mid(first + 1, closing - first - 1);
            position = closing + 1;
        }
        else
        {
            const QRegularExpressionMatch end = wordEnd.match(text, first + 1);
            if (end.hasMatch())
            {
                word = text.mid(first, end.capturedStart() - first);
                position = end.capturedStart();
            }
            else
            {
                word = text.mid(first);
                // The word runs to the end of the text; -1 tells the check below to stop.
                position = -1;
            }
        }
        words.append(word);
        if (position < 0 || position >= text.size()) break;
    }
    return words;
}

} // namespace Obj

// The text of revision limits (see filespeclimit.h).

#include "op/filespeclimit.h"

namespace Op
{

using namespace OpTypes_h;

// Trimming keeps stray blanks out of the suffix: " 12 " is written as "12".
FileSpecLimit::FileSpecLimit(LimitType type, const QString &value, RelativeOperator op)
{
    entries.append(Entry{type, value.trimmed(), op});
}

LimitType FileSpecLimit::typeAt(int index) const
{
    if (index < 0 || index >= entries.size()) return NoLimit;
    return entries.at(index).type;
}

QString FileSpecLimit::operatorText(RelativeOperator op)
{
    switch (op)
    {
    case OperatorLessThan:
        return QStringLiteral("<");
    case OperatorLessThanEqual:
        return QStringLiteral("<=");
    case OperatorEqual:
        return QStringLiteral("=");
    case OperatorGreaterThanEqual:
        return QStringLiteral(">=");
    case OperatorGreaterThan:
        return QStringLiteral(">");
    case OperatorNone:
        break;
    }
    // No operator gives an empty text, so entryText can insert the result unconditionally.
    return QString();
}

// The type picks the sign: "#" for head, have and revisions, "@" for the named or dated limits. A
// revision 5 with OperatorGreaterThanEqual gives "#>=5"; head and have ignore the value.
QString FileSpecLimit::entryText(const Entry &entry)
{
    const QString op = operatorText(entry.op);
    switch (entry.type)
    {
    case HeadLimit:
        return QLatin1Char('#') + op + QLatin1String("head");
    case HaveLimit:
        return QLatin1Char('#') + op + QLatin1String("have");
    case RevisionLimit:
        return QLatin1Char('#') + op + entry.value;
    case ChangeLimit:
    case ClientLimit:
    case CommitLimit:
    case DateLimit:
    case LabelLimit:
        return QLatin1Char('@') + op + entry.value;
    case ShelvedLimit:
        // The "=" belongs to the shelved form itself, not to the operator: value 12 without an
        // operator gives "@=12".
        return QLatin1String("@=") + op + entry.value;
    case LocalLimit:
    case NoLimit:
        break;
    }
    return QString();
}

// Revision 2, a local limit and revision 5 give "#2,#5": the local entry is skipped together with
// its comma.
QString FileSpecLimit::toString() const
{
    if (entries.isEmpty()) return QString();
    // The first entry is written whatever its type.
    QString text = entryText(entries.first());
    for (qsizetype i = 1; i < entries.size(); ++i)
    {
        if (entries.at(i).type != LocalLimit) text += QLatin1Char(',') + entryText(entries.at(i));
    }
    return text;
}

} // namespace Op

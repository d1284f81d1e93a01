// The query engine: evaluation of comparisons and compounds, variables,
// emptiness, the condition on one property and equality (see query.h).

#include "coreutil/query.h"

#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>

#include <cmath>

#include "coreutil/querynames.h"
#include "coreutil/querypropertyreader.h"
#include "coreutil/querywarning_p.h"

namespace
{

const char sourceFile[] = "coreutil/query.cpp";

QByteArray valueText(const QueryExpression &expression)
{
    return expression.value().toString().toLocal8Bit();
}

// The values of one side: a list value gives its elements; anything else
// (an invalid value included) is a list of itself, kept without a copy.
class Values
{
public:
    explicit Values(const QVariant &value)
    {
        const int id = value.typeId();
        if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
            elements = value.toList();
        else
            single = &value;
    }
    qsizetype size() const { return single ? 1 : elements.size(); }
    const QVariant &at(qsizetype i) const { return single ? *single : elements.at(i); }

private:
    const QVariant *single = nullptr; // not owned
    QList<QVariant> elements;
};

// Only a double can fail to compare (NaN).
template <typename T> bool comparable(const T &)
{
    return true;
}
bool comparable(double value)
{
    return !std::isnan(value);
}

// The four orderings on values of one type, where 2 is "right not before
// left" and 4 "left not before right"; NaN makes each of them false.
template <typename T> bool ordered(int comparison, const T &left, const T &right)
{
    if (!comparable(left) || !comparable(right)) return false;
    switch (comparison)
    {
    case Query::ComparisonTypeLessThan:
        return left < right;
    case Query::ComparisonTypeLessThanOrEqualTo:
        return !(right < left);
    case Query::ComparisonTypeGreaterThan:
        return right < left;
    default:
        return !(left < right);
    }
}

qint64 timeOrder(const QTime &time)
{
    return time.isValid() ? time.msecsSinceStartOfDay() : -1;
}

} // namespace

Query::Query(CompoundType compoundType, const QueryList &subQueries)
    : m_type(TypeCompound), m_compoundType(compoundType), m_subQueries(subQueries)
{
}

void Query::setComparison(ComparisonType comparison)
{
    if (m_type != TypeComparison)
        QUERY_WARNING("Setting an comparison type '%d' on a non-comparison Query", int(comparison));
    m_comparison = comparison;
}

void Query::setLeftExpression(const QueryExpression &expression)
{
    if (m_type != TypeComparison)
        QUERY_WARNING("Setting a leftExpression '%s' on a non-comparison Query",
                      valueText(expression).constData());
    m_leftExpression = expression;
}

void Query::setRightExpression(const QueryExpression &expression)
{
    if (m_type != TypeComparison)
        QUERY_WARNING("Setting a rightExpression '%s' on a non-comparison Query",
                      valueText(expression).constData());
    m_rightExpression = expression;
}

void Query::setCompoundType(CompoundType compoundType)
{
    if (m_type != TypeCompound)
        QUERY_WARNING("Setting a compound query type on a non-compound Query");
    m_compoundType = compoundType;
}

void Query::setSubQueries(const QueryList &subQueries)
{
    if (m_type != TypeCompound) QUERY_WARNING("Setting subqueries on a non-compound Query");
    m_subQueries = subQueries;
}

Query &Query::appendSubQuery(const Query &subQuery)
{
    if (m_type != TypeCompound)
    {
        QUERY_WARNING("Appending subquery to a query not typed as compound. Ignoring.");
        return *this;
    }
    if (!subQuery.isNull()) m_subQueries.append(subQuery);
    return *this;
}

bool Query::evaluate(const QueryPropertyReader *reader) const
{
    const bool result = evaluateWithPropertyReaderImplementation(reader);
    if (!m_negatesResult) return result;
    // "Not <nothing>" would exclude everything an empty condition admits.
    const QVariant right = m_rightExpression.value();
    if (right.typeId() == QMetaType::QString && right.toString().isEmpty()) return result;
    return !result;
}

bool Query::evaluateWithPropertyReaderImplementation(const QueryPropertyReader *reader) const
{
    switch (m_type)
    {
    case TypeCompound:
        if (m_compoundType == CompoundTypeAnd)
        {
            for (const Query &subQuery : m_subQueries)
                if (!subQuery.evaluate(reader)) return false;
            return true;
        }
        if (m_compoundType == CompoundTypeOr)
        {
            for (const Query &subQuery : m_subQueries)
                if (subQuery.evaluate(reader)) return true;
            return false;
        }
        QUERY_WARNING("Unhandled compoundType: %d", int(m_compoundType));
        return false;
    case TypeComparison:
    {
        // Only the right side's flags are used, and only an aggregate can
        // give more than one.
        QList<bool> rightFlags;
        const bool flagsPerValue = m_rightExpression.type() == QueryExpression::TypeAggregate;
        const QVariant leftValue = m_leftExpression.evaluate(reader);
        const QVariant rightValue =
            m_rightExpression.evaluate(reader, flagsPerValue ? &rightFlags : nullptr);
        const Values lefts(leftValue);
        const Values rights(rightValue);
        const bool any = m_comparisonModifier == ComparisonModifierAny;
        const bool all = m_comparisonModifier == ComparisonModifierAll;
        for (qsizetype i = 0; i < lefts.size(); ++i)
        {
            const QVariant &left = lefts.at(i);
            const QMetaType leftType = left.metaType();
            for (qsizetype k = 0; k < rights.size(); ++k)
            {
                const QVariant &right = rights.at(k);
                if (!right.canConvert(leftType)) continue;
                // One flag per right-hand value, or one for all of them;
                // where "*" or a nested aggregate left the list short, the
                // right side's own flag stands in.
                bool allowEmpty = m_rightExpression.allowEmpty();
                if (rightFlags.size() == 1)
                    allowEmpty = rightFlags.first();
                else if (k < rightFlags.size())
                    allowEmpty = rightFlags.at(k);
                const bool match = evaluateValues(left, right, allowEmpty);
                if (any && match) return true;
                if (all && !match) return false;
            }
        }
        if (any) return false;
        if (!all)
            QUERY_WARNING("Query::evaluateWithPropertyReaderImplementation() - "
                          "comparisonModifier %d not recognized. Returning true.",
                          int(m_comparisonModifier));
        return true;
    }
    default:
        QUERY_WARNING("Unhandled Query type %d. Returning false.", int(m_type));
        return false;
    }
}

bool Query::evaluateValues(const QVariant &leftValue, const QVariant &rightValue,
                           bool allowEmpty) const
{
    const int leftId = leftValue.typeId();
    const int rightId = rightValue.typeId();
    if ((m_comparison == ComparisonTypeEqualTo && leftId == QMetaType::QDate &&
         rightId == QMetaType::QDateTime) ||
        (rightId == QMetaType::QDate && leftId == QMetaType::QDateTime))
        return evaluateValues(QVariant(leftValue.toDate()), QVariant(rightValue.toDate()),
                              allowEmpty);
    const QVariant &left = leftValue;
    const QVariant &right = rightValue;
    const bool leftIsText = left.typeId() == QMetaType::QString;
    if (leftIsText && allowEmpty && right.toString().isEmpty()) return true;
    if (m_comparison < ComparisonTypeNull || m_comparison > ComparisonTypeMatchesZVFileSyntax)
        qFatal("Query::evaluateValues() - comparison %s not recognized",
               qPrintable(QueryNames::comparisonText(m_comparison)));

    switch (m_comparison)
    {
    case ComparisonTypeEqualTo:
        if (leftIsText)
            return QString::compare(left.toString(), right.toString(), m_caseSensitivity) == 0;
        return left == right;
    case ComparisonTypeLessThan:
    case ComparisonTypeLessThanOrEqualTo:
    case ComparisonTypeGreaterThan:
    case ComparisonTypeGreaterThanOrEqualTo:
        switch (left.typeId())
        {
        case QMetaType::Int:
            return ordered(m_comparison, left.toInt(), right.toInt());
        case QMetaType::UInt:
            return ordered(m_comparison, left.toUInt(), right.toUInt());
        case QMetaType::LongLong:
            return ordered(m_comparison, left.toLongLong(), right.toLongLong());
        case QMetaType::ULongLong:
            return ordered(m_comparison, left.toULongLong(), right.toULongLong());
        case QMetaType::Double:
            return ordered(m_comparison, left.toDouble(), right.toDouble());
        case QMetaType::QChar:
            return ordered(m_comparison, left.toChar().unicode(), right.toChar().unicode());
        case QMetaType::QString:
            // Text orders by UTF-16 code units, whatever the case rule.
            return ordered(m_comparison, left.toString(), right.toString());
        case QMetaType::QDate:
            return ordered(m_comparison, left.toDate().toJulianDay(), right.toDate().toJulianDay());
        case QMetaType::QTime:
            return ordered(m_comparison, timeOrder(left.toTime()), timeOrder(right.toTime()));
        case QMetaType::QDateTime:
            return ordered(m_comparison, left.toDateTime(), right.toDateTime());
        default:
            QUERY_WARNING("Type %s not supported with Query", left.typeName());
            return false;
        }
    case ComparisonTypeBeginsWith:
        return left.toString().startsWith(right.toString(), m_caseSensitivity);
    case ComparisonTypeEndsWith:
        return left.toString().endsWith(right.toString(), m_caseSensitivity);
    case ComparisonTypeContains:
        return left.toString().contains(right.toString(), m_caseSensitivity);
    case ComparisonTypeEmpty:
        return left.toString().isEmpty();
    case ComparisonTypeMatchesZVFileSyntax:
        return true;
    default:
        // "between" and the null comparison are never true here.
        return false;
    }
}

Query Query::resolveVariables(const QVariantHash &variables) const
{
    if (variables.isEmpty()) return *this;
    Query resolved = *this;
    if (m_type == TypeComparison)
    {
        resolved.m_rightExpression = m_rightExpression.resolveVariables(variables);
    }
    else if (m_type == TypeCompound)
    {
        for (Query &subQuery : resolved.m_subQueries)
            subQuery = subQuery.resolveVariables(variables);
    }
    return resolved;
}

bool Query::isEmpty() const
{
    switch (m_type)
    {
    case TypeNull:
        return true;
    case TypeComparison:
        return m_leftExpression.isEmpty() || m_rightExpression.isEmpty();
    case TypeCompound:
        for (const Query &subQuery : m_subQueries)
            if (!subQuery.isEmpty()) return false;
        return true;
    default:
        return false;
    }
}

Query Query::subQueryForProperty(const QString &name) const
{
    for (const Query &subQuery : m_subQueries)
    {
        if (subQuery.m_type != TypeComparison) continue;
        const QVariant left = subQuery.m_leftExpression.value();
        if (left.toString() != name) continue;
        const QueryExpression &right = subQuery.m_rightExpression;
        if (left.typeId() == QMetaType::QString && right.type() != QueryExpression::TypeAggregate &&
            right.value().toString().isEmpty() && right.allowEmpty())
            return Query();
        return subQuery;
    }
    return Query();
}

bool Query::operator==(const Query &other) const
{
    if (m_type != other.m_type || m_negatesResult != other.m_negatesResult) return false;
    if (m_type == TypeCompound &&
        (m_compoundType != other.m_compoundType || m_subQueries != other.m_subQueries))
        return false;
    if (m_type == TypeComparison &&
        (m_leftExpression != other.m_leftExpression || m_comparison != other.m_comparison ||
         m_comparisonModifier != other.m_comparisonModifier ||
         m_caseSensitivity != other.m_caseSensitivity ||
         m_rightExpression != other.m_rightExpression))
        return false;
    return m_metaData == other.m_metaData;
}

void registerQueryTypes()
{
    qRegisterMetaType<Query>("Query");
    qRegisterMetaType<QueryList>("QueryList");
    qRegisterMetaType<QueryExpression>("QueryExpression");
    qRegisterMetaType<QueryExpressionList>("QueryExpressionList");
}

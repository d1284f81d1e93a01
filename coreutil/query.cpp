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

// Used for the %s arguments of the warnings, which need 8-bit text.
QByteArray valueText(const QueryExpression &expression)
{
    return expression.value().toString().toLocal8Bit();
}

// The values of one side: a list value gives its elements; anything else
// (an invalid value included) is a list of itself, kept without a copy.
class Values
{
public:
    // Anything but a list is held by address, so the variant must outlive this object; a temporary
    // must not be passed.
    explicit Values(const QVariant &value)
    {
        const int id = value.typeId();
        if (id == QMetaType::QVariantList || id == QMetaType::QStringList)
            elements = value.toList();
        else
            single = &value;
    }
    // An empty list has size 0, unlike an invalid value, which counts as one. The loops over the
    // values then do not run at all.
    qsizetype size() const { return single ? 1 : elements.size(); }
    const QVariant &at(qsizetype i) const { return single ? *single : elements.at(i); }

private:
    // Null marks the list form, even when the list is empty.
    const QVariant *single = nullptr; // not owned
    QList<QVariant> elements;
};

// Only a double can fail to compare (NaN).
template <typename T> bool comparable(const T &)
{
    return true;
}
// Being no template, this overload is preferred for doubles over the one above.
bool comparable(double value)
{
    return !std::isnan(value);
}

// The four orderings on values of one type, where 2 is "right not before
// left" and 4 "left not before right"; NaN makes each of them false.
template <typename T> bool ordered(int comparison, const T &left, const T &right)
{
    // Needed because two of the orderings are negations: for NaN <= 1, "1 < NaN" is false and its
    // negation would give true.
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

// Puts an invalid time before midnight, which is 0, so that invalid times still have a place in
// the order.
qint64 timeOrder(const QTime &time)
{
    return time.isValid() ? time.msecsSinceStartOfDay() : -1;
}

} // namespace

// Takes the list as it is; unlike appendSubQuery it does not leave out null queries.
Query::Query(CompoundType compoundType, const QueryList &subQueries)
    : queryType(TypeCompound), compoundKind(compoundType), children(subQueries)
{
}

// On a query of another type this only warns and still stores the value, as do the four setters
// below. appendSubQuery is the exception and changes nothing.
void Query::setComparison(ComparisonType comparison)
{
    if (queryType != TypeComparison)
        QUERY_WARNING("Setting an comparison type '%d' on a non-comparison Query", int(comparison));
    comparisonType = comparison;
}

void Query::setLeftExpression(const QueryExpression &expression)
{
    if (queryType != TypeComparison)
        QUERY_WARNING("Setting a leftExpression '%s' on a non-comparison Query",
                      valueText(expression).constData());
    leftSide = expression;
}

void Query::setRightExpression(const QueryExpression &expression)
{
    if (queryType != TypeComparison)
        QUERY_WARNING("Setting a rightExpression '%s' on a non-comparison Query",
                      valueText(expression).constData());
    rightSide = expression;
}

void Query::setCompoundType(CompoundType compoundType)
{
    if (queryType != TypeCompound)
        QUERY_WARNING("Setting a compound query type on a non-compound Query");
    compoundKind = compoundType;
}

void Query::setSubQueries(const QueryList &subQueries)
{
    if (queryType != TypeCompound) QUERY_WARNING("Setting subqueries on a non-compound Query");
    children = subQueries;
}

Query &Query::appendSubQuery(const Query &subQuery)
{
    if (queryType != TypeCompound)
    {
        QUERY_WARNING("Appending subquery to a query not typed as compound. Ignoring.");
        return *this;
    }
    // A query of TypeNull evaluates to false with a warning, so one null child would make a whole
    // "and" false.
    if (!subQuery.isNull()) children.append(subQuery);
    return *this;
}

// Applies the inversion on top of the plain result. Compounds call this for their children, so
// each child's own inversion is already in the result it gives.
bool Query::evaluate(const QueryPropertyReader *reader) const
{
    const bool result = evaluateWithPropertyReaderImplementation(reader);
    if (!inverted) return result;
    // "Not <nothing>" would exclude everything an empty condition admits.
    const QVariant right = rightSide.value();
    // Looks at the right side as written, not as evaluated by the reader. An inverted "contains"
    // with empty text thus keeps its plain result: "abc" contains "", so it stays true.
    if (right.typeId() == QMetaType::QString && right.toString().isEmpty()) return result;
    return !result;
}

bool Query::evaluateWithPropertyReaderImplementation(const QueryPropertyReader *reader) const
{
    switch (queryType)
    {
    case TypeCompound:
        if (compoundKind == CompoundTypeAnd)
        {
            // Stops at the first false child. Without children an "and" is true, while the "or"
            // below is false.
            for (const Query &subQuery : children)
                if (!subQuery.evaluate(reader)) return false;
            return true;
        }
        if (compoundKind == CompoundTypeOr)
        {
            for (const Query &subQuery : children)
                if (subQuery.evaluate(reader)) return true;
            return false;
        }
        QUERY_WARNING("Unhandled compoundType: %d", int(compoundKind));
        return false;
    case TypeComparison:
    {
        // Only the right side's flags are used, and only an aggregate can
        // give more than one.
        QList<bool> rightFlags;
        const bool flagsPerValue = rightSide.type() == QueryExpression::TypeAggregate;
        const QVariant leftValue = leftSide.evaluate(reader);
        const QVariant rightValue =
            rightSide.evaluate(reader, flagsPerValue ? &rightFlags : nullptr);
        // Both objects may point into the variants above, which therefore have to stay named
        // locals.
        const Values lefts(leftValue);
        const Values rights(rightValue);
        const bool any = modifierType == ComparisonModifierAny;
        const bool all = modifierType == ComparisonModifierAll;
        // Compares every left value with every right one. For "equal to" with left 1, 2 and right
        // 2, 3, "any" is true at the pair 2 and 2, while "all" is already false at 1 and 2.
        for (qsizetype i = 0; i < lefts.size(); ++i)
        {
            const QVariant &left = lefts.at(i);
            const QMetaType leftType = left.metaType();
            for (qsizetype k = 0; k < rights.size(); ++k)
            {
                const QVariant &right = rights.at(k);
                // A skipped pair counts neither way, so if no pair can be compared, "any" gives
                // false and "all" gives true. The test is about types, not contents: the text
                // "abc" passes for an int and later orders as 0.
                if (!right.canConvert(leftType)) continue;
                // One flag per right-hand value, or one for all of them;
                // where "*" or a nested aggregate left the list short, the
                // right side's own flag stands in.
                bool allowEmpty = rightSide.allowEmpty();
                // With three right values and the flags true, false, the first two values take
                // those flags and the third takes the right side's own.
                if (rightFlags.size() == 1)
                    allowEmpty = rightFlags.first();
                else if (k < rightFlags.size())
                    allowEmpty = rightFlags.at(k);
                const bool match = evaluateValues(left, right, allowEmpty);
                if (any && match) return true;
                if (all && !match) return false;
            }
        }
        // No pair matched, or there was none to compare.
        if (any) return false;
        if (!all)
            QUERY_WARNING("Query::evaluateWithPropertyReaderImplementation() - "
                          "comparisonModifier %d not recognized. Returning true.",
                          int(modifierType));
        return true;
    }
    default:
        QUERY_WARNING("Unhandled Query type %d. Returning false.", int(queryType));
        return false;
    }
}

// Compares one pair. The left value's type selects the kind of comparison, and the right value is
// converted to it where needed.
bool Query::evaluateValues(const QVariant &leftValue, const QVariant &rightValue,
                           bool allowEmpty) const
{
    const int leftId = leftValue.typeId();
    const int rightId = rightValue.typeId();
    // A date-time on the left against a date is cut to its day for every comparison, so 14:30 on a
    // day is "less than or equal to" that day. A date on the left needs this for equality only,
    // since the orderings below convert the right side to a date themselves. The nested call has
    // two dates and so does not come back here.
    if ((comparisonType == ComparisonTypeEqualTo && leftId == QMetaType::QDate &&
         rightId == QMetaType::QDateTime) ||
        (rightId == QMetaType::QDate && leftId == QMetaType::QDateTime))
        return evaluateValues(QVariant(leftValue.toDate()), QVariant(rightValue.toDate()),
                              allowEmpty);
    const QVariant &left = leftValue;
    const QVariant &right = rightValue;
    const bool leftIsText = left.typeId() == QMetaType::QString;
    // Comes before the switch, so for text on the left an empty right value that is allowed
    // matches under every comparison type.
    if (leftIsText && allowEmpty && right.toString().isEmpty()) return true;
    // Relies on the enum's order: a new comparison type must lie between these two, or evaluating
    // it ends the program.
    if (comparisonType < ComparisonTypeNull || comparisonType > ComparisonTypeMatchesZVFileSyntax)
        qFatal("Query::evaluateValues() - comparison %s not recognized",
               qPrintable(QueryNames::comparisonText(comparisonType)));

    switch (comparisonType)
    {
    case ComparisonTypeEqualTo:
        // Only text follows the case rule; other types use the variant's own equality.
        if (leftIsText) return QString::compare(left.toString(), right.toString(), caseRule) == 0;
        return left == right;
    case ComparisonTypeLessThan:
    case ComparisonTypeLessThanOrEqualTo:
    case ComparisonTypeGreaterThan:
    case ComparisonTypeGreaterThanOrEqualTo:
        // The right side takes the left side's type, which can lose precision: an int 5 is not
        // less than 5.4, because 5.4 becomes 5 first.
        switch (left.typeId())
        {
        case QMetaType::Int:
            return ordered(comparisonType, left.toInt(), right.toInt());
        case QMetaType::UInt:
            return ordered(comparisonType, left.toUInt(), right.toUInt());
        case QMetaType::LongLong:
            return ordered(comparisonType, left.toLongLong(), right.toLongLong());
        case QMetaType::ULongLong:
            return ordered(comparisonType, left.toULongLong(), right.toULongLong());
        case QMetaType::Double:
            return ordered(comparisonType, left.toDouble(), right.toDouble());
        case QMetaType::QChar:
            return ordered(comparisonType, left.toChar().unicode(), right.toChar().unicode());
        case QMetaType::QString:
            // Text orders by UTF-16 code units, whatever the case rule.
            return ordered(comparisonType, left.toString(), right.toString());
        case QMetaType::QDate:
            return ordered(comparisonType, left.toDate().toJulianDay(),
                           right.toDate().toJulianDay());
        case QMetaType::QTime:
            // Both sides are mapped to numbers first, so an invalid time is less than any valid
            // one.
            return ordered(comparisonType, timeOrder(left.toTime()), timeOrder(right.toTime()));
        case QMetaType::QDateTime:
            return ordered(comparisonType, left.toDateTime(), right.toDateTime());
        default:
            QUERY_WARNING("Type %s not supported with Query", left.typeName());
            return false;
        }
    case ComparisonTypeBeginsWith:
        // This and the next two tests work on text whatever the types, so the number 1234 begins
        // with "12".
        return left.toString().startsWith(right.toString(), caseRule);
    case ComparisonTypeEndsWith:
        return left.toString().endsWith(right.toString(), caseRule);
    case ComparisonTypeContains:
        return left.toString().contains(right.toString(), caseRule);
    case ComparisonTypeEmpty:
        // The right value is not looked at, but evaluation gets here only if there is one that
        // converts to the left type.
        return left.toString().isEmpty();
    case ComparisonTypeMatchesZVFileSyntax:
        return true;
    default:
        // "between" and the null comparison are never true here.
        return false;
    }
}

// Works on a copy and leaves this query as it is. Only right sides are resolved; compounds pass
// the variables down through all levels.
Query Query::resolveVariables(const QVariantHash &variables) const
{
    if (variables.isEmpty()) return *this;
    Query resolved = *this;
    if (queryType == TypeComparison)
    {
        resolved.rightSide = rightSide.resolveVariables(variables);
    }
    else if (queryType == TypeCompound)
    {
        for (Query &subQuery : resolved.children)
            subQuery = subQuery.resolveVariables(variables);
    }
    return resolved;
}

bool Query::isEmpty() const
{
    switch (queryType)
    {
    case TypeNull:
        return true;
    case TypeComparison:
        // One empty side is enough, whereas a compound is empty only if all its children are,
        // which includes having none.
        return leftSide.isEmpty() || rightSide.isEmpty();
    case TypeCompound:
        for (const Query &subQuery : children)
            if (!subQuery.isEmpty()) return false;
        return true;
    default:
        return false;
    }
}

// Searches the direct children only, not nested compounds. The first comparison on the property
// decides, even when the answer is a null query; later ones on the same property are not
// considered.
Query Query::subQueryForProperty(const QString &name) const
{
    for (const Query &subQuery : children)
    {
        if (subQuery.queryType != TypeComparison) continue;
        const QVariant left = subQuery.leftSide.value();
        if (left.toString() != name) continue;
        const QueryExpression &right = subQuery.rightSide;
        // Empty text that is allowed matches everything in evaluateValues, so such a comparison is
        // reported as no condition.
        if (left.typeId() == QMetaType::QString && right.type() != QueryExpression::TypeAggregate &&
            right.value().toString().isEmpty() && right.allowEmpty())
            return Query();
        return subQuery;
    }
    return Query();
}

// Compares only the members that matter for the query's type, so values a setter stored on the
// wrong type make no difference. Children are compared in order: "a and b" differs from "b and a".
bool Query::operator==(const Query &other) const
{
    if (queryType != other.queryType || inverted != other.inverted) return false;
    if (queryType == TypeCompound &&
        (compoundKind != other.compoundKind || children != other.children))
        return false;
    if (queryType == TypeComparison &&
        (leftSide != other.leftSide || comparisonType != other.comparisonType ||
         modifierType != other.modifierType || caseRule != other.caseRule ||
         rightSide != other.rightSide))
        return false;
    return extraData == other.extraData;
}

// Makes the types known to Qt by name, as queued connections with string signatures need; it has
// to run before such use.
void registerQueryTypes()
{
    qRegisterMetaType<Query>("Query");
    qRegisterMetaType<QueryList>("QueryList");
    qRegisterMetaType<QueryExpression>("QueryExpression");
    qRegisterMetaType<QueryExpressionList>("QueryExpressionList");
}

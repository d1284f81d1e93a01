// A filter over named object properties: the null query, a comparison of two
// expressions (coreutil/queryexpression.h), or an "and"/"or" compound of
// subqueries, each optionally negated. It is evaluated against any
// QueryPropertyReader (coreutil/querypropertyreader.h); every object of the
// object model is one. The form-list filters keep their conditions as a
// query, resolve its variables against the connection's values and look up
// the condition on one property; the settings files keep queries in their
// element form (coreutil/queryproperty.h).
//
// A value type with no lock and no shared mutable state. Misuse is logged
// through Qt's warning channel and the operation goes on; a comparison kind
// outside the table is a programming error and ends the program.

#pragma once

#include <QList>
#include <QMetaType>
#include <QVariant>
#include <QVariantHash>
#include <Qt>

#include "coreutil/queryexpression.h"

class Query;
using QueryList = QList<Query>;

class Query
{
public:
    enum Type : qint32
    {
        TypeNull = -1,
        TypeCompound = 0,
        TypeComparison = 1
    };
    enum CompoundType : qint32
    {
        CompoundTypeNull = -1,
        CompoundTypeAnd = 0,
        CompoundTypeOr = 1
    };
    enum ComparisonType : qint32
    {
        ComparisonTypeNull = -1,
        ComparisonTypeEqualTo = 0,
        ComparisonTypeLessThan = 1,
        ComparisonTypeLessThanOrEqualTo = 2,
        ComparisonTypeGreaterThan = 3,
        ComparisonTypeGreaterThanOrEqualTo = 4,
        ComparisonTypeBetween = 5,
        ComparisonTypeBeginsWith = 6,
        ComparisonTypeEndsWith = 7,
        ComparisonTypeContains = 8,
        ComparisonTypeEmpty = 9,
        ComparisonTypeMatchesZVFileSyntax = 10
    };
    enum ComparisonModifier : qint32
    {
        ComparisonModifierNull = -1,
        ComparisonModifierAll = 0,
        ComparisonModifierAny = 1
    };

    // The null query.
    Query() = default;
    // A compound of the subqueries, taken as they are.
    Query(CompoundType compoundType, const QueryList &subQueries);
    virtual ~Query() = default;
    Query(const Query &) = default;
    Query &operator=(const Query &) = default;

    Type type() const { return queryType; }
    bool isNull() const { return queryType == TypeNull; }
    bool negatesResult() const { return inverted; }
    QueryExpression leftExpression() const { return leftSide; }
    ComparisonType comparison() const { return comparisonType; }
    ComparisonModifier comparisonModifier() const { return modifierType; }
    Qt::CaseSensitivity caseSensitivity() const { return caseRule; }
    QueryExpression rightExpression() const { return rightSide; }
    CompoundType compoundType() const { return compoundKind; }
    QueryList subQueries() const { return children; }
    QVariantHash metaData() const { return extraData; }

    void setType(Type type) { queryType = type; }
    void setNegatesResult(bool negates) { inverted = negates; }
    void setComparisonModifier(ComparisonModifier modifier) { modifierType = modifier; }
    void setCaseSensitivity(Qt::CaseSensitivity rule) { caseRule = rule; }
    void setMetaData(const QVariantHash &metaData) { extraData = metaData; }
    // Logged on a query that is not a comparison; stored all the same.
    void setComparison(ComparisonType comparison);
    void setLeftExpression(const QueryExpression &expression);
    void setRightExpression(const QueryExpression &expression);
    // Logged on a query that is not a compound; stored all the same.
    void setCompoundType(CompoundType compoundType);
    void setSubQueries(const QueryList &subQueries);
    // Appends to a compound (a null subquery is skipped); on any other
    // query it is logged and nothing changes.
    Query &appendSubQuery(const Query &subQuery);

    // The result against the reader, negated when negatesResult is set,
    // except where the right-hand side as stored is an empty text.
    bool evaluate(const QueryPropertyReader *reader) const;
    // The same without the negation.
    bool evaluateWithPropertyReaderImplementation(const QueryPropertyReader *reader) const;
    // One pair of values compared under this query's comparison and case
    // rule; allowEmpty lets an empty right-hand text match any string.
    bool evaluateValues(const QVariant &left, const QVariant &right, bool allowEmpty) const;

    // A copy whose right-hand variables (never the left ones) are replaced
    // by their values, through every subquery; unchanged for an empty hash.
    Query resolveVariables(const QVariantHash &variables) const;

    // True for the null query, a comparison with an empty side, and a
    // compound whose subqueries are all empty (or that has none).
    bool isEmpty() const;

    // The first comparison among the subqueries on the property (left
    // value's text, case-sensitive); a null query when there is none or
    // when that comparison restricts nothing (an empty right-hand text that
    // allows empty).
    Query subQueryForProperty(const QString &name) const;

    bool operator==(const Query &other) const;
    bool operator!=(const Query &other) const { return !(*this == other); }

private:
    Type queryType = TypeNull;
    bool inverted = false;
    QueryExpression leftSide{QueryExpression::TypePropertyName, QVariant()};
    ComparisonType comparisonType = ComparisonTypeNull;
    ComparisonModifier modifierType = ComparisonModifierAny;
    Qt::CaseSensitivity caseRule = Qt::CaseInsensitive;
    QueryExpression rightSide;
    CompoundType compoundKind = CompoundTypeAnd;
    QueryList children;
    QVariantHash extraData;
};

Q_DECLARE_METATYPE(Query)

// Registers Query, QueryList, QueryExpression and QueryExpressionList with
// the meta-type system under those names. Called from the start-up
// registration (registerXmlFactories) before any query is read.
void registerQueryTypes();

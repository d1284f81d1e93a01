// One side of a query comparison (coreutil/query.h): a constant, the name of
// a property read from the object under test, the name of a variable filled
// in later (resolveVariables), or an aggregate of further expressions. A
// value type; an aggregate keeps its members as a QueryExpressionList inside
// its QVariant value.
//
// allowEmpty matters on a right-hand side: an empty right-hand text then
// matches every string, and such a condition restricts nothing (see
// Query::subQueryForProperty).

#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QVariant>
#include <QVariantHash>

class QueryPropertyReader;

class QueryExpression
{
public:
    enum Type : qint32
    {
        TypeConstantValue = 0,
        TypePropertyName = 1,
        TypeVariableName = 2,
        TypeAggregate = 3
    };

    // No value, a constant, allowEmpty set.
    QueryExpression() = default;
    // An aggregate whose value holds no QueryExpressionList is logged and
    // holds an empty list instead.
    QueryExpression(Type type, const QVariant &value, bool allowEmpty = true);

    QVariant value() const { return expressionValue; }
    Type type() const { return expressionType; }
    bool allowEmpty() const { return emptyAllowed; }

    // The value against the reader: a constant (or an unresolved variable's
    // name) as stored, a property as the reader gives it ("*" gives every
    // property as one list), an aggregate as the list of its members'
    // values. Each constant, variable and single property appends its
    // allowEmpty to flags (when given); "*", a property without a name and
    // an aggregate itself append nothing.
    QVariant evaluate(const QueryPropertyReader *reader, QList<bool> *flags = nullptr) const;

    // A copy whose variables are constants taken from the hash (invalid
    // for a name the hash lacks); an empty hash resolves nothing.
    QueryExpression resolveVariables(const QVariantHash &variables) const;

    // No value and allowEmpty clear; a property or variable without a name;
    // an aggregate without members.
    bool isEmpty() const;

    // The values of an aggregate's constant and variable members, in order;
    // empty (and logged) for any other expression.
    QList<QVariant> aggregateValues() const;

    // The members of an aggregate (the value itself, or converted to the
    // list type); empty when the value is no such list.
    QList<QueryExpression> members() const;

    // Aggregates compare their members only; the others their value and
    // allowEmpty.
    bool operator==(const QueryExpression &other) const;
    bool operator!=(const QueryExpression &other) const { return !(*this == other); }

private:
    QVariant expressionValue;
    Type expressionType = TypeConstantValue;
    bool emptyAllowed = true;
    // A property's name in UTF-8, made once rather than on every read.
    QByteArray propertyKey;
};

using QueryExpressionList = QList<QueryExpression>;

Q_DECLARE_METATYPE(QueryExpression)

// One side of a query comparison (see queryexpression.h).

#include "coreutil/queryexpression.h"

#include "coreutil/querypropertyreader.h"
#include "coreutil/querywarning_p.h"

namespace
{

// Evaluates, resolves and compares one side of a query comparison. An expression is fixed when it
// is built: the constructor settles the value and the UTF-8 property key, and the other methods
// only read them, with resolveVariables returning a new expression. Aggregates are handled by
// recursion over members(), which unpacks the list kept inside the QVariant value. Evaluation
// reads properties through the reader passed in and reports each leaf's allowEmpty through an
// optional list shared by the whole recursion.
const char sourceFile[] = "coreutil/queryexpression.cpp";

const QString allProperties = QStringLiteral("*");

QueryExpressionList expressionList(const QVariant &value)
{
    // The stored list type is taken directly; other values get a chance through Qt's registered
    // conversions, and what cannot be converted counts as having no members.
    if (value.metaType() == QMetaType::fromType<QueryExpressionList>())
        return value.value<QueryExpressionList>();
    if (value.canConvert<QueryExpressionList>()) return value.value<QueryExpressionList>();
    return {};
}

} // namespace

QueryExpression::QueryExpression(Type type, const QVariant &value, bool allowEmpty)
    : expressionValue(value), expressionType(type), emptyAllowed(allowEmpty)
{
    if (type == TypeAggregate && value.metaType() != QMetaType::fromType<QueryExpressionList>())
    {
        QUERY_WARNING("aggregate types must be of the valueQueryExpressionList. Ignoring by "
                      "making an empty QueryExpressionList.");
        expressionValue = QVariant::fromValue(QueryExpressionList());
    }
    // Nothing changes the value after construction, so the key cannot fall out of step with it.
    // For the other types the key stays empty and is not read.
    if (type == TypePropertyName) propertyKey = value.toString().toUtf8();
}

QueryExpressionList QueryExpression::members() const
{
    return expressionList(expressionValue);
}

QVariant QueryExpression::evaluate(const QueryPropertyReader *reader, QList<bool> *flags) const
{
    if (!reader)
    {
        QUERY_WARNING("passed null QueryPropertyReader *. Returning invalid QVariant.");
        return QVariant();
    }
    switch (expressionType)
    {
    case TypeAggregate:
    {
        QList<QVariant> values;
        // All members append to the same flags list. With two constant members a and b, the result
        // is the list of both values and flags gains two entries in the same order.
        for (const QueryExpression &member : members())
            values.append(member.evaluate(reader, flags));
        return values;
    }
    case TypePropertyName:
    {
        const QString name = expressionValue.toString();
        if (name == allProperties)
        {
            QList<QVariant> values;
            for (const QByteArray &property : reader->propertyNames())
                values.append(reader->readProperty(property.constData()));
            return values;
        }
        // Only a null string stops here, such as the text of an invalid value. An empty but
        // non-null name still goes to the reader.
        if (name.isNull())
        {
            QUERY_WARNING("Expression type is QueryExpression::TypePropertyName but "
                          "value().toString() returns nullptr.");
            return QVariant();
        }
        const QVariant result = reader->readProperty(propertyKey.constData());
        if (flags) flags->append(emptyAllowed);
        return result;
    }
    default:
        // A constant, or a variable nobody resolved: its name.
        if (flags) flags->append(emptyAllowed);
        return expressionValue;
    }
}

QueryExpression QueryExpression::resolveVariables(const QVariantHash &variables) const
{
    if (expressionType == TypeAggregate)
    {
        QueryExpressionList resolved;
        for (const QueryExpression &member : members())
            resolved.append(member.resolveVariables(variables));
        return QueryExpression(TypeAggregate, QVariant::fromValue(resolved), true);
    }
    // With a hash that lacks the name, the result is an invalid constant with allowEmpty set,
    // which isEmpty does not count as empty. With an empty hash the variable stays a variable and
    // can be resolved later.
    if (expressionType == TypeVariableName && !variables.isEmpty())
        return QueryExpression(TypeConstantValue, variables.value(expressionValue.toString()),
                               true);
    return *this;
}

bool QueryExpression::isEmpty() const
{
    if (expressionValue.isNull() && !emptyAllowed) return true;
    if ((expressionType == TypePropertyName || expressionType == TypeVariableName) &&
        expressionValue.toString().isEmpty())
        return true;
    return expressionType == TypeAggregate && members().isEmpty();
}

QList<QVariant> QueryExpression::aggregateValues() const
{
    if (expressionType != TypeAggregate)
    {
        QUERY_WARNING("the expression must be of type QueryExpression::TypeAggregate. Ignoring.");
        return {};
    }
    QList<QVariant> values;
    // Property and nested aggregate members are passed over, so the result can be shorter than
    // members() and its indexes need not match.
    for (const QueryExpression &member : members())
        if (member.type() == TypeConstantValue || member.type() == TypeVariableName)
            values.append(member.value());
    return values;
}

bool QueryExpression::operator==(const QueryExpression &other) const
{
    if (expressionType != other.expressionType) return false;
    if (expressionType == TypeAggregate) return members() == other.members();
    return expressionValue == other.expressionValue && emptyAllowed == other.emptyAllowed;
}

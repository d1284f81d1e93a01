// One side of a query comparison (see queryexpression.h).

#include "coreutil/queryexpression.h"

#include "coreutil/querypropertyreader.h"
#include "coreutil/querywarning_p.h"

namespace
{

const char sourceFile[] = "coreutil/queryexpression.cpp";

const QString allProperties = QStringLiteral("*");

QueryExpressionList expressionList(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QueryExpressionList>())
        return value.value<QueryExpressionList>();
    if (value.canConvert<QueryExpressionList>()) return value.value<QueryExpressionList>();
    return {};
}

} // namespace

QueryExpression::QueryExpression(Type type, const QVariant &value, bool allowEmpty)
    : m_value(value), m_type(type), m_allowEmpty(allowEmpty)
{
    if (type == TypeAggregate && value.metaType() != QMetaType::fromType<QueryExpressionList>())
    {
        QUERY_WARNING("aggregate types must be of the valueQueryExpressionList. Ignoring by "
                      "making an empty QueryExpressionList.");
        m_value = QVariant::fromValue(QueryExpressionList());
    }
    if (type == TypePropertyName) m_propertyName = value.toString().toUtf8();
}

QueryExpressionList QueryExpression::members() const
{
    return expressionList(m_value);
}

QVariant QueryExpression::evaluate(const QueryPropertyReader *reader, QList<bool> *flags) const
{
    if (!reader)
    {
        QUERY_WARNING("passed null QueryPropertyReader *. Returning invalid QVariant.");
        return QVariant();
    }
    switch (m_type)
    {
    case TypeAggregate:
    {
        QList<QVariant> values;
        for (const QueryExpression &member : members())
            values.append(member.evaluate(reader, flags));
        return values;
    }
    case TypePropertyName:
    {
        const QString name = m_value.toString();
        if (name == allProperties)
        {
            QList<QVariant> values;
            for (const QByteArray &property : reader->propertyNames())
                values.append(reader->readProperty(property.constData()));
            return values;
        }
        if (name.isNull())
        {
            QUERY_WARNING("Expression type is QueryExpression::TypePropertyName but "
                          "value().toString() returns nullptr.");
            return QVariant();
        }
        const QVariant result = reader->readProperty(m_propertyName.constData());
        if (flags) flags->append(m_allowEmpty);
        return result;
    }
    default:
        // A constant, or a variable nobody resolved: its name.
        if (flags) flags->append(m_allowEmpty);
        return m_value;
    }
}

QueryExpression QueryExpression::resolveVariables(const QVariantHash &variables) const
{
    if (m_type == TypeAggregate)
    {
        QueryExpressionList resolved;
        for (const QueryExpression &member : members())
            resolved.append(member.resolveVariables(variables));
        return QueryExpression(TypeAggregate, QVariant::fromValue(resolved), true);
    }
    if (m_type == TypeVariableName && !variables.isEmpty())
        return QueryExpression(TypeConstantValue, variables.value(m_value.toString()), true);
    return *this;
}

bool QueryExpression::isEmpty() const
{
    if (m_value.isNull() && !m_allowEmpty) return true;
    if ((m_type == TypePropertyName || m_type == TypeVariableName) && m_value.toString().isEmpty())
        return true;
    return m_type == TypeAggregate && members().isEmpty();
}

QList<QVariant> QueryExpression::aggregateValues() const
{
    if (m_type != TypeAggregate)
    {
        QUERY_WARNING("the expression must be of type QueryExpression::TypeAggregate. Ignoring.");
        return {};
    }
    QList<QVariant> values;
    for (const QueryExpression &member : members())
        if (member.type() == TypeConstantValue || member.type() == TypeVariableName)
            values.append(member.value());
    return values;
}

bool QueryExpression::operator==(const QueryExpression &other) const
{
    if (m_type != other.m_type) return false;
    if (m_type == TypeAggregate) return members() == other.members();
    return m_value == other.m_value && m_allowEmpty == other.m_allowEmpty;
}

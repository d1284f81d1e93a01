// The form list filter's options, its conditions and the paths of its
// "Files" condition (see formlistfilter.h).

#include "obj/formlistfilter.h"

namespace Obj
{

namespace
{

// Keeps a list's filter as one query and reads or replaces the "Files" comparison in it.
// setFilesCondition builds that comparison and hands the changed query to setQuery, whose signal
// makes the manager drop its cached post filters and reset a row limit in use; fileSpecs reads the
// paths back as arguments for the listing command.
const QString filesProperty = QStringLiteral("Files");

} // namespace

FormListFilter::FormListFilter(QObject *parent) : QObject(parent) {}

FormListFilter::~FormListFilter() = default;

void FormListFilter::setQuery(const Query &query)
{
    conditions = query;
    // The empty set names no property; the signal goes out even when the new query equals the old
    // one.
    emit dataChanged(QSet<QString>());
}

QVariantList FormListFilter::filesCondition() const
{
    const Query files = conditions.subQueryForProperty(filesProperty);
    if (files.isEmpty()) return {};
    return files.rightExpression().aggregateValues();
}

QList<Op::FileSpecArg> FormListFilter::fileSpecs() const
{
    QList<Op::FileSpecArg> specs;
    for (const QVariant &value : filesCondition())
    {
        if (!value.canConvert<QString>()) continue;
        specs.append(Op::FileSpecArg::fromEscaped(value.toString()));
    }
    return specs;
}

void FormListFilter::setFilesCondition(const QVariantList &values)
{
    QueryExpressionList paths;
    for (const QVariant &value : values)
        paths.append(QueryExpression(QueryExpression::TypeConstantValue, value));
    Query files;
    files.setType(Query::TypeComparison);
    files.setLeftExpression(QueryExpression(QueryExpression::TypePropertyName, filesProperty));
    files.setComparison(Query::ComparisonTypeEqualTo);
    files.setRightExpression(
        QueryExpression(QueryExpression::TypeAggregate, QVariant::fromValue(paths)));

    QueryList subQueries;
    // Earlier "Files" comparisons are left out and the new one goes last: Owner, Files, Host
    // becomes Owner, Host, Files. Only direct sub-queries are compared, not conditions nested
    // deeper.
    for (const Query &subQuery : conditions.subQueries())
        if (subQuery.leftExpression().value().toString() != filesProperty)
            subQueries.append(subQuery);
    subQueries.append(files);
    Query updated = conditions;
    updated.setSubQueries(subQueries);
    setQuery(updated);
}

} // namespace Obj

#include "moc_formlistfilter.cpp"

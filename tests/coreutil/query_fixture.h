// Helpers for the query tests: a property reader over a fixed table of
// values (names kept in the order given), the framework warnings collected
// while a capture lives, elements as comparable text, and queries written
// briefly.

#pragma once

#include <QByteArray>
#include <QDomNode>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QVariant>

#include <initializer_list>

#include "coreutil/query.h"
#include "coreutil/querypropertyreader.h"

namespace QueryTest
{

class TableReader : public QueryPropertyReader
{
public:
    TableReader() = default;
    TableReader(std::initializer_list<QPair<const char *, QVariant>> entries);
    void set(const char *name, const QVariant &value);

    QVariant readProperty(const char *name) const override;
    QList<QByteArray> propertyNames() const override { return names; }

private:
    QList<QByteArray> names;
    QList<QVariant> values;
};

// Collects Qt's warnings while it lives (captures do not nest).
class WarningCapture
{
public:
    WarningCapture();
    ~WarningCapture();
    QStringList warnings() const;
    // The warnings with their "file:line - " prefix taken off; empty when
    // one lacks the prefix.
    QStringList stripped() const;
};

// The node as text with each element's attributes in name order (a
// document keeps them in no fixed order) and without self-closing tags.
QString canonical(const QDomNode &node);
// The start tags of an XML text with their attributes in name order.
QByteArray sortAttributes(const QByteArray &xml);

QueryExpression property(const char *name);
QueryExpression constant(const QVariant &value, bool allowEmpty = true);
QueryExpression variable(const char *name);
QueryExpression aggregate(const QueryExpressionList &members);
// A comparison of a property with a constant.
Query comparison(const char *propertyName, Query::ComparisonType type, const QVariant &value,
                 Qt::CaseSensitivity rule = Qt::CaseInsensitive);
Query comparison(const QueryExpression &left, Query::ComparisonType type,
                 const QueryExpression &right);

} // namespace QueryTest

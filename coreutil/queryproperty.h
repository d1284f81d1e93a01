// The element form of a query (coreutil/query.h), so that a query can be kept
// as an entry of a property list in the settings files: QueryProperty
// (type name "Query", registered like every value class) holds one query;
// QueryExpressionProperty (type name "QueryExpression", never registered)
// holds one side of a comparison or one member of an aggregate while the
// query form is written or read.
//
// Enumerations are written as words ("comparison", "beginsWith",
// "caseInsensitive", ...); a word the table lacks reads as 0. A query's
// metadata is a nested property list named "metaData". Expression values are
// kept as text with their type name (coreutil/queryvaluecodec.h). Problems
// in a file are logged through Qt's warning channel and reading goes on.
// One thread (the one that uses the settings).

#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include "coreutil/query.h"
#include "coreutil/queryexpression.h"
#include "coreutil/xmlserializable.h"

class QueryProperty final : public XMLSerializable
{
public:
    QueryProperty() = default;
    explicit QueryProperty(const Query &query) : heldQuery(query) {}

    static QString staticTypeName() { return QStringLiteral("Query"); }

    const Query &query() const { return heldQuery; }
    void setQuery(const Query &query) { heldQuery = query; }

    // An element "Query" holding the query form.
    QDomElement toElement(QDomDocument &document) const override;
    void fromElement(const QDomElement &element) override;
    QString typeName() const override { return staticTypeName(); }
    QString varName() const override { return typeName().toLower(); }

private:
    Query heldQuery;
};

class QueryExpressionProperty final : public XMLSerializable
{
public:
    QueryExpressionProperty() = default;
    explicit QueryExpressionProperty(const QueryExpression &expression) : heldExpression(expression)
    {
    }

    static QString staticTypeName() { return QStringLiteral("QueryExpression"); }

    const QueryExpression &expression() const { return heldExpression; }
    void setExpression(const QueryExpression &expression) { heldExpression = expression; }

    // An element "QueryExpression"; a null element when the expression has
    // no form (a value-holding type without a value) or its value cannot be
    // written.
    QDomElement toElement(QDomDocument &document) const override;
    void fromElement(const QDomElement &element) override;
    QString typeName() const override { return staticTypeName(); }
    QString varName() const override { return typeName().toLower(); }

private:
    QueryExpression heldExpression;
};

// Appends the query form to element, whose owner document makes the
// children: "type" always, the rest only for a query that is not empty.
void writeQueryElement(const Query &query, QDomElement &element);
// The query held by element; the null query when it holds none, or only
// an empty one.
Query readQueryElement(const QDomElement &element);

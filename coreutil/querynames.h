// The fixed texts of the query engine, kept here for it: the display texts of
// the comparison kinds (used in its diagnostic messages), compound kinds and
// modifiers, and the element and
// attribute names of a serialised query and query expression. The XML names
// are string constants with internal linkage (one instance per including
// unit, compared by value); the expression's own "type", its value's "type"
// attribute and the query's "type" element are three separate constants.

#pragma once

#include <QString>

namespace QueryNames
{

// The display text of a comparison kind (-1 "null", 0 "=", ... 10
// "matches"); empty for a kind outside the table.
QString comparisonText(int comparison);
// The display texts of the compound kinds (-1 "null", 0 "AND", 1 "OR") and
// of the comparison modifiers (-1 "nullptr", 0 "all", 1 "any"); empty
// outside the tables.
QString compoundTypeText(int compoundType);
QString comparisonModifierText(int modifier);

// Element names of a serialised query.
static const QString MetaData = QStringLiteral("metaData");
static const QString CaseSensitivity = QStringLiteral("caseSensitivity");
static const QString Comparison = QStringLiteral("comparison");
static const QString ComparisonModifier = QStringLiteral("comparisonModifier");
static const QString CompoundType = QStringLiteral("compoundType");
static const QString NegatesResult = QStringLiteral("negatesResult");
static const QString LeftExpression = QStringLiteral("leftExpression");
static const QString RightExpression = QStringLiteral("rightExpression");
static const QString SubQueries = QStringLiteral("subQueries");
static const QString QueryType = QStringLiteral("type");

// Element and attribute names of a serialised query expression: its "type",
// its "aggregate" and "allowEmpty" flags, and its "value" element, whose
// attribute "type" names the value's type and whose attribute "format" is
// "rawBytes" when the value is stored as bytes.
static const QString Aggregate = QStringLiteral("aggregate");
static const QString AllowEmpty = QStringLiteral("allowEmpty");
static const QString ExpressionType = QStringLiteral("type");
static const QString Value = QStringLiteral("value");
static const QString Format = QStringLiteral("format");
static const QString RawBytes = QStringLiteral("rawBytes");
static const QString ValueType = QStringLiteral("type");

} // namespace QueryNames

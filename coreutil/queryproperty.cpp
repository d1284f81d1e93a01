// The element form of queries and query expressions (see queryproperty.h).

#include "coreutil/queryproperty.h"

#include <QDomNode>
#include <QList>
#include <initializer_list>
#include <utility>

#include "coreutil/propertylist.h"
#include "coreutil/querynames.h"
#include "coreutil/queryvaluecodec.h"
#include "coreutil/stringtable.h"

namespace
{

using namespace QueryNames;

// Writes queries and query expressions as DOM elements and reads them back. Enumerations travel as
// words from lazily filled tables, and both directions recurse: through subqueries for compounds
// and through members for aggregate expressions. The property classes wrap one held value each and
// share the same writing and reading functions. Reading sets a query's type before its other
// parts, because Query's setters check it, and turns an empty result into the null query. Value
// texts go through QueryValueCodec, which also decides which type names are accepted.
const QString queryTag = QStringLiteral("Query");
const QString expressionTag = QStringLiteral("QueryExpression");

// One enumeration's words, added on the table's first look-up.
template <typename Enum> class WordTable : public StringTableT<Enum>
{
public:
    // The rows hold bare pointers, so the words must outlive the table; the string literals used
    // below do.
    WordTable(std::initializer_list<std::pair<Enum, const char *>> rows) : rows(rows) {}

protected:
    void fill() override
    {
        // The base class depends on the template parameter, so add is found only when it is called
        // through this.
        for (const auto &row : rows)
            this->add(row.first, row.second);
    }

private:
    QList<std::pair<Enum, const char *>> rows;
};

// There is no row for TypeNull; a null query is recognised by its empty "type" text. Like the
// other tables, this one is built on the first call and kept until the program ends.
WordTable<Query::Type> &typeWords()
{
    static WordTable<Query::Type> table{{Query::TypeCompound, "compound"},
                                        {Query::TypeComparison, "comparison"}};
    return table;
}

WordTable<Query::CompoundType> &compoundWords()
{
    static WordTable<Query::CompoundType> table{{Query::CompoundTypeAnd, "and"},
                                                {Query::CompoundTypeOr, "or"}};
    return table;
}

// These words are what gets written and what is looked up on reading, so changing one breaks the
// match with elements already stored.
WordTable<Query::ComparisonType> &comparisonWords()
{
    static WordTable<Query::ComparisonType> table{
        {Query::ComparisonTypeEqualTo, "equalTo"},
        {Query::ComparisonTypeLessThan, "lessThan"},
        {Query::ComparisonTypeLessThanOrEqualTo, "lessThanOrEqualTo"},
        {Query::ComparisonTypeGreaterThan, "greaterThan"},
        {Query::ComparisonTypeGreaterThanOrEqualTo, "greaterThanOrEqualTo"},
        {Query::ComparisonTypeBetween, "between"},
        {Query::ComparisonTypeBeginsWith, "beginsWith"},
        {Query::ComparisonTypeEndsWith, "endsWith"},
        {Query::ComparisonTypeContains, "contains"},
        {Query::ComparisonTypeEmpty, "empty"},
        {Query::ComparisonTypeMatchesZVFileSyntax, "matchesZVFileSyntax"},
    };
    return table;
}

WordTable<Query::ComparisonModifier> &modifierWords()
{
    static WordTable<Query::ComparisonModifier> table{{Query::ComparisonModifierAll, "all"},
                                                      {Query::ComparisonModifierAny, "any"}};
    return table;
}

WordTable<Qt::CaseSensitivity> &caseWords()
{
    static WordTable<Qt::CaseSensitivity> table{{Qt::CaseInsensitive, "caseInsensitive"},
                                                {Qt::CaseSensitive, "caseSensitive"}};
    return table;
}

WordTable<QueryExpression::Type> &expressionWords()
{
    static WordTable<QueryExpression::Type> table{
        {QueryExpression::TypeConstantValue, "constantValue"},
        {QueryExpression::TypePropertyName, "propertyName"},
        {QueryExpression::TypeVariableName, "variableName"},
        {QueryExpression::TypeAggregate, "aggregate"},
    };
    return table;
}

// Supplies the 8-bit text that the %s of qWarning needs. The temporary array lives until the end
// of the full expression, so its constData() may be passed straight to the call but must not be
// kept.
QByteArray local(const QString &text)
{
    return text.toLocal8Bit();
}

// A side of a comparison under the tag the query form gives it; nothing
// for an expression without a form.
void appendExpression(QDomDocument &document, QDomElement &element, const QString &tag,
                      const QueryExpression &expression)
{
    // The expression comes back tagged "QueryExpression" and is then renamed, for example to
    // "leftExpression". The reader relies on that name to tell the two sides apart.
    QDomElement side = QueryExpressionProperty(expression).toElement(document);
    if (side.isNull()) return;
    side.setTagName(tag);
    element.appendChild(side);
}

// For an aggregate, fromElement calls this function again for each member, so nested aggregates
// are read to their full depth.
QueryExpression readExpression(const QDomElement &element)
{
    QueryExpressionProperty property;
    property.fromElement(element);
    return property.expression();
}

// The wanted child is recognised by its "varName" attribute, not by its tag. The first match is
// used and later ones are ignored; without a match the hash is empty.
QVariantHash readMetaData(const QDomElement &element)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
    {
        if (child.attribute(QStringLiteral("varName")) != MetaData) continue;
        PropertyList list;
        list.fromElement(child);
        // The entries were made for this list alone, whatever the file
        // says about who frees them.
        list.setManaged(true);
        QVariantHash metaData;
        for (auto it = list.properties().cbegin(); it != list.properties().cend(); ++it)
            metaData.insert(it.key(), list.value(it.key(), QVariant()));
        return metaData;
    }
    return QVariantHash();
}

} // namespace

// The element must have been created by a document, because its children are created through that
// same owner document.
void writeQueryElement(const Query &query, QDomElement &element)
{
    QDomDocument document = element.ownerDocument();
    // Written before the empty check, since the reader takes a missing "type" as an error and logs
    // it.
    element.appendChild(createTextElement(document, QueryType, typeWords().text(query.type())));
    // An empty compound therefore consists of "type" alone. On reading it has no subqueries and
    // becomes the null query.
    if (query.isEmpty()) return;
    element.appendChild(createBoolElement(document, NegatesResult, query.negatesResult()));

    if (query.type() == Query::TypeCompound)
    {
        element.appendChild(
            createTextElement(document, CompoundType, compoundWords().text(query.compoundType())));
        QDomElement subQueries = document.createElement(SubQueries);
        for (const Query &subQuery : query.subQueries())
        {
            QDomElement child = document.createElement(queryTag);
            // Subqueries keep their order. An empty one is still written, with only its "type",
            // and is skipped when read.
            writeQueryElement(subQuery, child);
            subQueries.appendChild(child);
        }
        element.appendChild(subQueries);
    }
    else if (query.type() == Query::TypeComparison)
    {
        appendExpression(document, element, LeftExpression, query.leftExpression());
        element.appendChild(
            createTextElement(document, Comparison, comparisonWords().text(query.comparison())));
        element.appendChild(createTextElement(document, ComparisonModifier,
                                              modifierWords().text(query.comparisonModifier())));
        element.appendChild(createTextElement(document, CaseSensitivity,
                                              caseWords().text(query.caseSensitivity())));
        // A right side with no value has no form and is left out. The reader then puts a default
        // QueryExpression in its place, which is likewise a constant without a value and with
        // allowEmpty set.
        appendExpression(document, element, RightExpression, query.rightExpression());
    }

    const QVariantHash metaData = query.metaData();
    if (metaData.isEmpty()) return;
    // Values of types a list does not store are dropped here.
    PropertyList list(MetaData, true);
    for (auto it = metaData.cbegin(); it != metaData.cend(); ++it)
        list.setValue(it.key(), it.value());
    element.appendChild(list.toElement(document));
}

// Builds the query part by part and recurses for subqueries. An element without a usable condition
// gives the null query, so a caller may see less than was in the element.
Query readQueryElement(const QDomElement &element)
{
    // Presence, not text: the null query writes an empty "type".
    if (findChildElement(element, QueryType).isNull())
    {
        qWarning("Can't read element named '%s' from query. Returning null Query.",
                 local(QueryType).constData());
        return Query();
    }
    QString typeText;
    readTextElement(element, QueryType, typeText);
    Query query;
    // This must come before the setters below: setCompoundType and setComparison log on a query of
    // another type, and appendSubQuery would refuse to append.
    query.setType(typeWords().id(typeText));
    bool negates = false;
    readBoolElement(element, NegatesResult, negates, false);
    query.setNegatesResult(negates);

    if (query.type() == Query::TypeCompound)
    {
        // When the element is absent the query keeps its default, "and". The comparison branch
        // works the same way: an absent modifier stays "any" and an absent case rule stays
        // case-insensitive.
        if (!findChildElement(element, CompoundType).isNull())
        {
            QString word;
            readTextElement(element, CompoundType, word);
            query.setCompoundType(compoundWords().id(word));
        }
        bool appended = false;
        const QDomElement subQueries = element.firstChildElement(SubQueries);
        for (const QDomElement &child : childElements(subQueries, queryTag))
        {
            const Query subQuery = readQueryElement(child);
            // Dropping empty subqueries here, together with the check after the loop, makes
            // emptiness travel upwards. A compound whose only subquery is an empty compound
            // becomes the null query itself, and its parent then skips it in turn.
            if (subQuery.isEmpty()) continue;
            query.appendSubQuery(subQuery);
            appended = true;
        }
        // The null query returned here also discards the negation that was already read.
        if (!appended) return Query();
    }
    else if (query.type() == Query::TypeComparison)
    {
        // The early return below also skips the metadata.
        const QDomElement left = findChildElement(element, LeftExpression);
        // Without a left side the query is what was read so far.
        if (left.isNull()) return query;
        query.setLeftExpression(readExpression(left));
        QString word;
        if (!findChildElement(element, Comparison).isNull())
        {
            readTextElement(element, Comparison, word);
            query.setComparison(comparisonWords().id(word));
        }
        if (!findChildElement(element, ComparisonModifier).isNull())
        {
            readTextElement(element, ComparisonModifier, word);
            query.setComparisonModifier(modifierWords().id(word));
        }
        if (!findChildElement(element, CaseSensitivity).isNull())
        {
            readTextElement(element, CaseSensitivity, word);
            query.setCaseSensitivity(caseWords().id(word));
        }
        const QDomElement right = findChildElement(element, RightExpression);
        query.setRightExpression(right.isNull() ? QueryExpression() : readExpression(right));
    }

    // Reached by compounds and comparisons with content, and by queries of no known type, which
    // the next check then discards along with their metadata.
    query.setMetaData(readMetaData(element));
    // Catches a comparison with an empty side, such as a property expression whose name could not
    // be read, so callers get a plain null query rather than half a condition.
    if (query.isEmpty()) return Query();
    return query;
}

// Even a null query gives an element, unlike an expression, which may give none.
QDomElement QueryProperty::toElement(QDomDocument &document) const
{
    QDomElement element = document.createElement(queryTag);
    writeQueryElement(heldQuery, element);
    return element;
}

void QueryProperty::fromElement(const QDomElement &element)
{
    heldQuery = readQueryElement(element);
}

// Returns a null element when the expression cannot be written; callers check for that before
// appending.
QDomElement QueryExpressionProperty::toElement(QDomDocument &document) const
{
    const QueryExpression::Type type = heldExpression.type();
    const QVariant value = heldExpression.value();
    // Aggregates are exempt because the constructor makes sure their value is a list, and an empty
    // list is still written.
    if (type != QueryExpression::TypeAggregate && !value.isValid()) return QDomElement();

    QDomElement element = document.createElement(expressionTag);
    element.appendChild(createTextElement(document, ExpressionType, expressionWords().text(type)));
    if (type == QueryExpression::TypeAggregate)
    {
        QDomElement aggregate = document.createElement(Aggregate);
        for (const QueryExpression &member : heldExpression.members())
        {
            const QDomElement child = QueryExpressionProperty(member).toElement(document);
            // Members without a form are left out. An aggregate of three constants whose middle
            // one has no value is read back with two members.
            if (!child.isNull()) aggregate.appendChild(child);
        }
        element.appendChild(aggregate);
        // No "allowEmpty" is written for an aggregate. The reader leaves it set, and equality
        // between aggregates ignores it.
        return element;
    }

    QString text;
    bool rawBytes = false;
    // On failure the element begun above is simply dropped, so no expression is stored with a type
    // but no value.
    if (!QueryValueCodec::encode(value, &text, &rawBytes))
    {
        const char *name = value.typeName();
        qWarning("Can't convert type '%s' to a string and no stream operators are registered to "
                 "convert it to bytes.\n   Call qRegisterMetaTypeStreamOperators<%s>(\"%s\").",
                 name, name, name);
        return QDomElement();
    }
    QDomElement valueElement = createTextElement(document, Value, text);
    // The reader needs this name to choose the type to decode into. For example, a QString value
    // is stored with the type "QString".
    valueElement.setAttribute(ValueType, QString::fromLatin1(value.typeName()));
    if (rawBytes) valueElement.setAttribute(Format, RawBytes);
    element.appendChild(valueElement);
    element.appendChild(createBoolElement(document, AllowEmpty, heldExpression.allowEmpty()));
    return element;
}

// Replaces the held expression in every case, so after a failed read nothing of the previous one
// remains.
void QueryExpressionProperty::fromElement(const QDomElement &element)
{
    if (findChildElement(element, ExpressionType).isNull())
    {
        qWarning("Can't read element named '%s' from QueryExpression. Bailing.",
                 local(ExpressionType).constData());
        // The default expression is a constant without a value.
        heldExpression = QueryExpression();
        return;
    }
    QString typeText;
    readTextElement(element, ExpressionType, typeText);
    const QueryExpression::Type type = expressionWords().id(typeText);
    // The value stays invalid and allowEmpty stays set unless something below changes them, so the
    // failure branches only need to log.
    QVariant value;
    bool allowEmpty = true;

    if (type == QueryExpression::TypeAggregate)
    {
        QueryExpressionList members;
        const QDomElement aggregate = element.firstChildElement(Aggregate);
        for (const QDomElement &child : childElements(aggregate, expressionTag))
            members.append(readExpression(child));
        value = QVariant::fromValue(members);
    }
    else
    {
        // Found by presence, so an empty text is an empty string value.
        const QDomElement valueElement = findChildElement(element, Value);
        // The expression is still built with its type. A property or variable left without a value
        // here has no name and so counts as empty, which in turn makes a comparison using it null
        // when the query is read.
        if (valueElement.isNull())
        {
            qWarning("Can't read contents of <%s> for QueryExpression of type: '%s'. Bailing.",
                     local(Value).constData(), local(typeText).constData());
        }
        else
        {
            const QString text = valueElement.text();
            QString typeName = valueElement.attribute(ValueType);
            if (!valueElement.hasAttribute(ValueType))
            {
                qWarning("Can't read attribute named '%s' in QueryExpression of type: '%s'. "
                         "Assuming QString.",
                         local(ValueType).constData(), local(typeText).constData());
                typeName = QStringLiteral("QString");
            }
            // The file names the type; only the known property types are
            // ever built from it.
            const QMetaType valueType = QueryValueCodec::allowedType(typeName);
            if (!valueType.isValid())
                qWarning("Type '%s' is not a property type of queries, in QueryExpression of "
                         "type: '%s'. Ignoring its value.",
                         local(typeName).constData(), local(typeText).constData());
            else
                value = QueryValueCodec::decode(valueType, text,
                                                valueElement.attribute(Format) == RawBytes);
            readBoolElement(element, AllowEmpty, allowEmpty, false);
        }
    }
    // Going through the constructor, rather than setting parts, also rebuilds the UTF-8 key that a
    // property expression uses when it is evaluated.
    heldExpression = QueryExpression(type, value, allowEmpty);
}

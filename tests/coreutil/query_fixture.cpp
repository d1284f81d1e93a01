// Helpers for the query tests (see query_fixture.h).

#include "query_fixture.h"

#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QRegularExpression>

namespace QueryTest
{

namespace
{

// File-wide because a Qt message handler is a plain function that carries no object. This is why
// captures do not nest: a second one would clear these texts and overwrite the saved handler.
QStringList captured;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Messages of other types are dropped while a capture lives; they are not passed on to the
    // previous handler.
    if (type == QtWarningMsg) captured.append(text);
}

} // namespace

TableReader::TableReader(std::initializer_list<QPair<const char *, QVariant>> entries)
{
    // Going through set() means a name given twice keeps its first place and takes the later
    // value.
    for (const auto &entry : entries)
        set(entry.first, entry.second);
}

void TableReader::set(const char *name, const QVariant &value)
{
    // Both lists run in step: the name at an index belongs to the value at that index, so they
    // must grow together.
    const qsizetype at = names.indexOf(QByteArray(name));
    if (at >= 0)
    {
        values[at] = value;
        return;
    }
    names.append(QByteArray(name));
    values.append(value);
}

QVariant TableReader::readProperty(const char *name) const
{
    const qsizetype at = names.indexOf(QByteArray(name));
    return at >= 0 ? values.at(at) : QVariant();
}

WarningCapture::WarningCapture()
{
    captured.clear();
    previousHandler = qInstallMessageHandler(captureMessage);
}

WarningCapture::~WarningCapture()
{
    qInstallMessageHandler(previousHandler);
}

QStringList WarningCapture::warnings() const
{
    return captured;
}

QStringList WarningCapture::stripped() const
{
    // Compiled once. With it "coreutil/query.cpp:12 - Unhandled" loses its first 24 characters and
    // leaves "Unhandled"; the letters allowed after query let sibling files with that beginning
    // match too.
    static const QRegularExpression prefix(QStringLiteral("^coreutil/query[a-z]*\\.cpp:\\d+ - "));
    QStringList result;
    for (QString text : captured)
    {
        const QRegularExpressionMatch match = prefix.match(text);
        // One text without the prefix empties the whole result, so a test that expects warnings
        // fails instead of passing on a partial list.
        if (!match.hasMatch()) return {};
        result.append(text.mid(match.capturedLength()));
    }
    return result;
}

QString canonical(const QDomNode &node)
{
    if (node.isText()) return node.nodeValue();
    const QDomElement element = node.toElement();
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes
            << QStringLiteral(" %1=\"%2\"").arg(map.item(i).nodeName(), map.item(i).nodeValue());
    attributes.sort();
    QString text =
        QLatin1Char('<') + element.tagName() + attributes.join(QString()) + QLatin1Char('>');
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        text += canonical(child);
    return text + QStringLiteral("</") + element.tagName() + QLatin1Char('>');
}

QByteArray sortAttributes(const QByteArray &xml)
{
    // Our attribute values never hold '>' or '"'.
    static const QRegularExpression startTag(
        QStringLiteral("<([A-Za-z]+)((?: [A-Za-z]+=\"[^\"]*\")+)(/?)>"));
    static const QRegularExpression attribute(QStringLiteral(" [A-Za-z]+=\"[^\"]*\""));
    const QString text = QString::fromUtf8(xml);
    QString result;
    // Marks the end of the last tag rewritten. What lies between such tags, including end tags and
    // start tags without attributes, is copied unchanged; without a match the whole text comes
    // back as it was.
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = startTag.globalMatch(text); it.hasNext();)
    {
        const QRegularExpressionMatch tag = it.next();
        QStringList attributes;
        for (QRegularExpressionMatchIterator a = attribute.globalMatch(tag.captured(2));
             a.hasNext();)
            attributes << a.next().captured(0);
        attributes.sort();
        result += text.mid(from, tag.capturedStart() - from) + QLatin1Char('<') + tag.captured(1) +
                  attributes.join(QString()) + tag.captured(3) + QLatin1Char('>');
        from = tag.capturedEnd();
    }
    return (result + text.mid(from)).toUtf8();
}

QueryExpression property(const char *name)
{
    return QueryExpression(QueryExpression::TypePropertyName, QString::fromUtf8(name));
}

QueryExpression constant(const QVariant &value, bool allowEmpty)
{
    return QueryExpression(QueryExpression::TypeConstantValue, value, allowEmpty);
}

QueryExpression variable(const char *name)
{
    return QueryExpression(QueryExpression::TypeVariableName, QString::fromUtf8(name));
}

QueryExpression aggregate(const QueryExpressionList &members)
{
    return QueryExpression(QueryExpression::TypeAggregate, QVariant::fromValue(members));
}

Query comparison(const char *propertyName, Query::ComparisonType type, const QVariant &value,
                 Qt::CaseSensitivity rule)
{
    // The constant allows empty text by default, so an equality built here with an empty string is
    // met by whatever text is on the left. The expression form with constant(value, false) avoids
    // that.
    Query query = comparison(property(propertyName), type, constant(value));
    query.setCaseSensitivity(rule);
    return query;
}

Query comparison(const QueryExpression &left, Query::ComparisonType type,
                 const QueryExpression &right)
{
    Query query;
    // The type comes first: the setters below warn when the query is not a comparison.
    query.setType(Query::TypeComparison);
    query.setLeftExpression(left);
    query.setComparison(type);
    query.setRightExpression(right);
    return query;
}

} // namespace QueryTest

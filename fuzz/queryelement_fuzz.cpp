// Fuzz target for the query text of the settings files, which users edit by
// hand: any bytes, parsed as an XML document and read as a query element,
// must give a query that evaluates without a crash, a leak or an allocation the bytes do not
// pay for (the value types a file names, stream counts), and writing what was
// read and reading it back must settle: after two rounds (the first drops
// what an empty query does not write, the second what that leaves over) the
// text no longer changes.
//
// Input: the text of one "Query" element.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QObject>
#include <QStringList>

#include "coreutil/query.h"
#include "coreutil/queryproperty.h"
#include "coreutil/querypropertyreader.h"
#include "coreutil/xmlserializable.h"

namespace
{

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

// Attributes in name order: a document keeps them in no fixed order.
QString canonical(const QDomNode &node)
{
    if (node.isText()) return node.nodeValue();
    const QDomElement element = node.toElement();
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i)
        attributes << map.item(i).nodeName() + QLatin1Char('=') + map.item(i).nodeValue();
    attributes.sort();
    QString text = QLatin1Char('<') + element.tagName() + QLatin1Char(' ') +
                   attributes.join(QLatin1Char(' ')) + QLatin1Char('>');
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
        text += canonical(child);
    return text + QStringLiteral("</>");
}

QString write(const Query &query, Query *readBack)
{
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Query"));
    writeQueryElement(query, element);
    document.appendChild(element);
    QDomDocument reparsed;
    if (!reparsed.setContent(document.toString(1))) abort(); // we wrote what we cannot read
    *readBack = readQueryElement(reparsed.documentElement());
    return canonical(reparsed.documentElement());
}

// An object whose properties the queries read.
QObject *subject()
{
    static QObject *object = []
    {
        auto *made = new QObject;
        made->setObjectName(QStringLiteral("ws"));
        made->setProperty("Host", QStringLiteral("build1"));
        made->setProperty("size", 7);
        made->setProperty("when", QDate(2024, 5, 1));
        made->setProperty("tags", QStringList{QStringLiteral("a"), QStringLiteral("b")});
        return made;
    }();
    return object;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    registerXmlFactories();
    subject();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 8192) return 0;
    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size)))) return 0;
    const Query first = readQueryElement(document.documentElement());
    const QObjectQueryPropertyReader reader(subject());
    (void)first.evaluate(&reader);

    Query second;
    Query third;
    Query fourth;
    write(first, &second);
    const QString settled = write(second, &third);
    if (write(third, &fourth) != settled) abort();
    return 0;
}

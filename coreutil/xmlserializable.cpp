// The element helpers shared by the value forms and the query form, and the
// start-up registration of the property factories.

#include "coreutil/xmlserializable.h"

#include <QDomText>

#include "coreutil/propertylist.h"
#include "coreutil/query.h"
#include "coreutil/queryproperty.h"
#include "coreutil/xmlproperties.h"

namespace
{

// T needs a default constructor and a staticTypeName() equal to the tag its toElement writes,
// since lookup goes by the tag. The check comes before the allocation because the store does not
// take a second factory of the same name, and nothing here would delete it.
template <typename T> void registerFactory()
{
    if (XMLSerializableFactory::isRegistered(T::staticTypeName())) return;
    // Registration runs on the start-up thread alone, so the name is still
    // free and the store takes the factory.
    (new XMLFactory<T>)->registerSelf();
}

} // namespace

// A value type left out of this list can still be written, but createFromElement finds no factory
// for its tag and returns null.
void registerXmlFactories()
{
    // The query value types under their names before any query is read.
    registerQueryTypes();
    registerFactory<PropertyList>();
    registerFactory<BoolProperty>();
    registerFactory<ByteArrayProperty>();
    registerFactory<ColorProperty>();
    registerFactory<DateProperty>();
    registerFactory<DoubleProperty>();
    registerFactory<FontProperty>();
    registerFactory<IntProperty>();
    registerFactory<PointProperty>();
    registerFactory<QueryProperty>();
    registerFactory<RectProperty>();
    registerFactory<SizeProperty>();
    registerFactory<StringListProperty>();
    registerFactory<StringProperty>();
    registerFactory<TimeProperty>();
}

// Looks at direct children only, and the first match wins. A null parent has no children, so it
// yields a null element and lookups can be chained without a check.
QDomElement findChildElement(const QDomNode &parent, const QString &name)
{
    for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling())
        if (node.isElement() && node.nodeName() == name) return node.toElement();
    return QDomElement();
}

// Matches come in document order, empty when there are none. The elements are handles to the
// parent's own nodes, so changing one changes the document.
QList<QDomElement> childElements(const QDomNode &parent, const QString &name)
{
    QList<QDomElement> found;
    for (QDomNode node = parent.firstChild(); !node.isNull(); node = node.nextSibling())
        if (node.isElement() && node.nodeName() == name) found.append(node.toElement());
    return found;
}

QDomElement createTextElement(QDomDocument &document, const QString &name, const QString &text)
{
    QDomElement element = document.createElement(name);
    element.appendChild(document.createTextNode(text));
    return element;
}

// Takes string literals too, which would otherwise convert to QString as UTF-8.
QDomElement createTextElement(QDomDocument &document, const QString &name, const char *text)
{
    return createTextElement(document, name, QString::fromLocal8Bit(text));
}

QDomElement createIntElement(QDomDocument &document, const QString &name, int value)
{
    return createTextElement(document, name, QString::number(value));
}

// The spelling must stay in step with readBoolElement, which compares exactly.
QDomElement createBoolElement(QDomDocument &document, const QString &name, bool value)
{
    return createTextElement(document, name,
                             value ? QStringLiteral("true") : QStringLiteral("false"));
}

QDomElement createPointElement(QDomDocument &document, const QString &name, const QPoint &point)
{
    QDomElement element = document.createElement(name);
    element.appendChild(createIntElement(document, QStringLiteral("x"), point.x()));
    element.appendChild(createIntElement(document, QStringLiteral("y"), point.y()));
    return element;
}

void readTextElement(const QDomNode &parent, const QString &name, QString &out,
                     const QString &defaultValue)
{
    const QDomElement child = findChildElement(parent, name);
    // The default stands in for a missing child only; an empty one gives an empty string.
    out = child.isNull() ? defaultValue : child.text();
}

void readIntElement(const QDomNode &parent, const QString &name, int &out, int defaultValue)
{
    const QDomElement child = findChildElement(parent, name);
    // Base 10 is fixed, so "010" reads as 10. Unreadable or out-of-range text such as "3000000000"
    // gives 0, not defaultValue.
    out = child.isNull() ? defaultValue : child.text().toInt(nullptr, 10);
}

void readBoolElement(const QDomNode &parent, const QString &name, bool &out, bool defaultValue)
{
    const QDomElement child = findChildElement(parent, name);
    // A child reading "TRUE" or "1" gives false even when defaultValue is true.
    out = child.isNull() ? defaultValue : child.text() == QLatin1String("true");
}

void readPointElement(const QDomNode &parent, const QString &name, QPoint &out)
{
    const QDomElement child = findChildElement(parent, name);
    int x = 0;
    int y = 0;
    // With no such child both reads search a null node and fall back to 0, so out becomes (0, 0)
    // rather than keeping its old value.
    readIntElement(child, QStringLiteral("x"), x);
    readIntElement(child, QStringLiteral("y"), y);
    out = QPoint(x, y);
}

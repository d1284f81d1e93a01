// Property lists: entry ownership, the conversion between variants and value
// objects, and the list's element form (entries sorted by name, each child
// carrying its entry name as "varName").

#include "coreutil/propertylist.h"

#include <QStringList>

#include <algorithm>

#include "coreutil/xmlproperties.h"

namespace
{

// Serves two uses: the list's own name on its element, and the entry name on each child.
const QString listVarNameAttribute = QStringLiteral("varName");
const QString isManagedAttribute = QStringLiteral("IsManaged");

// The cast is unchecked, so the caller must first have matched the object's type name to P.
template <typename P> QVariant valueOf(const XMLSerializable *object)
{
    return QVariant::fromValue(static_cast<const P *>(object)->value());
}

} // namespace

PropertyList::PropertyList() = default;

PropertyList::PropertyList(const QString &name, bool managed) : listName(name), ownsEntries(managed)
{
}

PropertyList::~PropertyList()
{
    // An unmanaged list leaves its entries to whoever else owns them. Null entries do no harm, as
    // deleting null does nothing.
    if (ownsEntries) qDeleteAll(propertyEntries);
}

// Goes by the current ownership flag, so fromElement must call it before it reads the new one.
void PropertyList::clear()
{
    if (ownsEntries) qDeleteAll(propertyEntries);
    propertyEntries.clear();
}

XMLSerializable *PropertyList::property(const QString &name) const
{
    return propertyEntries.value(name, nullptr);
}

void PropertyList::setProperty(const QString &name, XMLSerializable *object)
{
    auto it = propertyEntries.find(name);
    if (it == propertyEntries.end())
    {
        propertyEntries.insert(name, object);
        return;
    }
    // Setting the same object again must do nothing; otherwise it would be deleted below and the
    // list would keep a dangling pointer.
    if (*it == object) return;
    delete *it;
    *it = object;
}

// Deletes the object even in an unmanaged list, as setProperty does on replacement and unlike
// clear(). Pointers obtained from property() are invalid afterwards.
void PropertyList::removeProperty(const QString &name)
{
    auto it = propertyEntries.find(name);
    if (it == propertyEntries.end()) return;
    delete *it;
    propertyEntries.erase(it);
}

// The variant's type alone picks the class, so a null QString still becomes a StringProperty. A
// new value class needs a case here and a matching branch in value(), or it could be stored but
// not read back.
void PropertyList::setValue(const QString &name, const QVariant &value)
{
    XMLSerializable *object = nullptr;
    // The exact type: no widening, so 64-bit and unsigned integers, floats
    // and containers are not stored.
    switch (value.metaType().id())
    {
    // The object stays null and is stored as such below, which deletes the value the name held
    // before.
    case QMetaType::UnknownType:
        break;
    case QMetaType::Bool:
        object = new BoolProperty(value.toBool());
        break;
    case QMetaType::Int:
        object = new IntProperty(value.toInt());
        break;
    case QMetaType::Double:
        object = new DoubleProperty(value.toDouble());
        break;
    case QMetaType::QString:
        object = new StringProperty(value.toString());
        break;
    case QMetaType::QStringList:
        object = new StringListProperty(value.toStringList());
        break;
    case QMetaType::QByteArray:
        object = new ByteArrayProperty(value.toByteArray());
        break;
    case QMetaType::QDate:
        object = new DateProperty(value.toDate());
        break;
    case QMetaType::QTime:
        object = new TimeProperty(value.toTime());
        break;
    case QMetaType::QRect:
        object = new RectProperty(value.toRect());
        break;
    case QMetaType::QSize:
        object = new SizeProperty(value.toSize());
        break;
    case QMetaType::QPoint:
        object = new PointProperty(value.toPoint());
        break;
    case QMetaType::QFont:
        object = new FontProperty(value.value<QFont>());
        break;
    case QMetaType::QColor:
        object = new ColorProperty(value.value<QColor>());
        break;
    default:
        // Leaves before setProperty, so an older entry survives: a name holding the int 640 still
        // holds 640 after a 64-bit 800 is set.
        return;
    }
    setProperty(name, object);
}

QVariant PropertyList::value(const QString &name, const QVariant &defaultValue) const
{
    const XMLSerializable *object = property(name);
    if (!object) return defaultValue;
    // The type name stands in for a dynamic cast: each branch casts only after the name has
    // matched its class.
    const QString type = object->typeName();
    if (type == BoolProperty::staticTypeName()) return valueOf<BoolProperty>(object);
    if (type == IntProperty::staticTypeName()) return valueOf<IntProperty>(object);
    if (type == DoubleProperty::staticTypeName()) return valueOf<DoubleProperty>(object);
    if (type == StringProperty::staticTypeName()) return valueOf<StringProperty>(object);
    if (type == StringListProperty::staticTypeName()) return valueOf<StringListProperty>(object);
    if (type == ByteArrayProperty::staticTypeName()) return valueOf<ByteArrayProperty>(object);
    if (type == DateProperty::staticTypeName()) return valueOf<DateProperty>(object);
    if (type == TimeProperty::staticTypeName()) return valueOf<TimeProperty>(object);
    if (type == RectProperty::staticTypeName()) return valueOf<RectProperty>(object);
    if (type == SizeProperty::staticTypeName()) return valueOf<SizeProperty>(object);
    if (type == PointProperty::staticTypeName()) return valueOf<PointProperty>(object);
    if (type == FontProperty::staticTypeName()) return valueOf<FontProperty>(object);
    if (type == ColorProperty::staticTypeName()) return valueOf<ColorProperty>(object);
    // A nested list ends here. The caller gets an invalid variant and not the default, which tells
    // it apart from an absent entry when the default is valid.
    return QVariant();
}

QDomElement PropertyList::toElement(QDomDocument &document) const
{
    QDomElement element = document.createElement(staticTypeName());
    element.setAttribute(listVarNameAttribute, listName);
    element.setAttribute(isManagedAttribute,
                         ownsEntries ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    // A QHash has no fixed order, so the names are sorted to give equal lists the same element
    // order each time.
    QStringList names = propertyEntries.keys();
    // By UTF-16 code unit, so upper case comes first.
    std::sort(names.begin(), names.end());
    for (const QString &name : names)
    {
        const XMLSerializable *object = propertyEntries.value(name);
        // Names holding null are not written, so after a round trip they are absent; value()
        // returns the default in both cases.
        if (!object) continue;
        QDomElement child = object->toElement(document);
        // Set after the child has written itself, so the entry name wins: a nested list named "B"
        // but stored under "A" is written with the varName "A", the name fromElement looks for.
        child.setAttribute(listVarNameAttribute, name);
        element.appendChild(child);
    }
    return element;
}

void PropertyList::fromElement(const QDomElement &element)
{
    // Must come first: the old entries are deleted or left according to the old ownership flag,
    // which is overwritten below.
    clear();
    listName = element.attribute(listVarNameAttribute);
    // A missing attribute means managed, but the match is exact, so "true" in lower case gives an
    // unmanaged list.
    ownsEntries =
        element.attribute(isManagedAttribute, QStringLiteral("TRUE")) == QLatin1String("TRUE");
    // The name and the flag are already taken at this point, so an element with another tag leaves
    // an empty list that carries them.
    if (element.tagName() != staticTypeName()) return;
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
    {
        // Lists never write the "Property" wrapper, but readers accept it.
        const QDomNode entry = child.isElement() && child.nodeName() != QLatin1String("Property")
                                   ? child
                                   : child.firstChild();
        // Text and comment nodes have no children, so for them the entry is a null node and is
        // passed over here.
        if (!entry.isElement()) continue;
        const QDomElement entryElement = entry.toElement();
        XMLSerializable *object = XMLSerializableFactory::createFromElement(entryElement);
        // Entries with the same name replace each other, the last one staying and the earlier ones
        // being deleted. Entries without the attribute share the empty name, so only one of them
        // survives.
        if (object) setProperty(entryElement.attribute(listVarNameAttribute), object);
    }
}

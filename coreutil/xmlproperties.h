// The typed values of the settings files: one serialisable class per value
// type, each writing one element tagged with its type name. Property lists
// (propertylist.h) hold them under entry names.

#pragma once

#include <QByteArray>
#include <QColor>
#include <QDate>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>

#include "coreutil/xmlserializable.h"

// The value and its accessors; the default state is the value type's own
// default (false, 0, empty, invalid colour, null date, invalid time,
// default font, (0, 0), null rectangle, size (-1, -1)).
template <typename T> class ValueProperty : public XMLSerializable
{
public:
    ValueProperty() = default;
    explicit ValueProperty(const T &value) : heldValue(value) {}

    const T &value() const { return heldValue; }
    void setValue(const T &value) { heldValue = value; }

    // Value objects are named after their type, in lower case.
    QString varName() const override { return typeName().toLower(); }

protected:
    T heldValue{};
};

#define QUARNEL_XML_PROPERTY(Class, Type, Name)                                                    \
    class Class final : public ValueProperty<Type>                                                 \
    {                                                                                              \
    public:                                                                                        \
        using ValueProperty<Type>::ValueProperty;                                                  \
        static QString staticTypeName() { return QStringLiteral(Name); }                           \
        QString typeName() const override { return staticTypeName(); }                             \
        QDomElement toElement(QDomDocument &document) const override;                              \
        void fromElement(const QDomElement &element) override;                                     \
    };

QUARNEL_XML_PROPERTY(BoolProperty, bool, "Bool")
QUARNEL_XML_PROPERTY(IntProperty, int, "Int")
// Written with 6 significant digits, so a round trip keeps only those.
QUARNEL_XML_PROPERTY(DoubleProperty, double, "Double")
QUARNEL_XML_PROPERTY(StringProperty, QString, "String")
QUARNEL_XML_PROPERTY(StringListProperty, QStringList, "StringList")
QUARNEL_XML_PROPERTY(ByteArrayProperty, QByteArray, "ByteArray")
// Alpha is not stored: a colour reads back opaque.
QUARNEL_XML_PROPERTY(ColorProperty, QColor, "Color")
QUARNEL_XML_PROPERTY(DateProperty, QDate, "Date")
QUARNEL_XML_PROPERTY(TimeProperty, QTime, "Time")
// Family, point size, one of five weights and italic.
QUARNEL_XML_PROPERTY(FontProperty, QFont, "Font")
QUARNEL_XML_PROPERTY(PointProperty, QPoint, "Point")
QUARNEL_XML_PROPERTY(RectProperty, QRect, "Rect")
QUARNEL_XML_PROPERTY(SizeProperty, QSize, "Size")

#undef QUARNEL_XML_PROPERTY

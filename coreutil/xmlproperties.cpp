// The element form of each value type. Every child lookup goes through the
// element helpers, so a missing child reads as its default.

#include "coreutil/xmlproperties.h"

namespace
{

// The tag is the object's own type name. The new element has no parent yet: the compound types
// below append their parts to it, and it joins the tree only when the caller inserts it.
QDomElement typedElement(QDomDocument &document, const XMLSerializable &object)
{
    return document.createElement(object.typeName());
}

QDomElement textElement(QDomDocument &document, const XMLSerializable &object, const QString &text)
{
    return createTextElement(document, object.typeName(), text);
}

// One row serves both directions: FontProperty writes the word for a matching weight and looks the
// weight up again by that word. A changed word would make documents already saved with the old one
// read back as normal.
struct WeightWord
{
    int weight;
    const char *word;
};

// Only these weights have a word; any other is written without one and
// reads back as normal.
constexpr WeightWord weightWords[] = {
    {QFont::Light, "Light"}, {QFont::Normal, "Normal"}, {QFont::DemiBold, "DemiBold"},
    {QFont::Bold, "Bold"},   {QFont::Black, "Black"},
};

} // namespace

QDomElement BoolProperty::toElement(QDomDocument &document) const
{
    return textElement(document, *this,
                       heldValue ? QStringLiteral("true") : QStringLiteral("false"));
}

void BoolProperty::fromElement(const QDomElement &element)
{
    // The match is exact and case-sensitive, so "True", "1" and an empty element all read as
    // false.
    heldValue = element.text() == QLatin1String("true");
}

QDomElement IntProperty::toElement(QDomDocument &document) const
{
    return textElement(document, *this, QString::number(heldValue));
}

void IntProperty::fromElement(const QDomElement &element)
{
    // Text that is no decimal integer, or one outside the range of int such as "2147483648", gives
    // 0.
    heldValue = element.text().toInt(nullptr, 10);
}

QDomElement DoubleProperty::toElement(QDomDocument &document) const
{
    // Six significant digits are kept, so 0.1 comes back as 0.1, but 1234567 is written as
    // "1.23457e+06" and reads back as 1234570.
    return textElement(document, *this, QString::number(heldValue, 'g', 6));
}

void DoubleProperty::fromElement(const QDomElement &element)
{
    heldValue = element.text().toDouble();
}

QDomElement StringProperty::toElement(QDomDocument &document) const
{
    return textElement(document, *this, heldValue);
}

void StringProperty::fromElement(const QDomElement &element)
{
    heldValue = element.text();
}

QDomElement StringListProperty::toElement(QDomDocument &document) const
{
    // Each item becomes one "String" child, in list order; an empty list gives an element without
    // children.
    QDomElement element = typedElement(document, *this);
    for (const QString &item : heldValue)
        element.appendChild(createTextElement(document, QStringLiteral("String"), item));
    return element;
}

void StringListProperty::fromElement(const QDomElement &element)
{
    // Items are appended below, so without this the old list would stay in front of the one read.
    heldValue.clear();
    // Any child element counts as an item, whatever its tag; text between the elements, such as
    // indentation, is skipped. An empty child keeps its place as an empty string.
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        heldValue.append(child.text());
}

QDomElement ByteArrayProperty::toElement(QDomDocument &document) const
{
    // Base64 carries bytes that XML text cannot hold, such as zero: the bytes 00 FF are written as
    // "AP8=".
    return textElement(document, *this, QString::fromLatin1(heldValue.toBase64()));
}

void ByteArrayProperty::fromElement(const QDomElement &element)
{
    heldValue = QByteArray::fromBase64(element.text().toLatin1());
}

QDomElement ColorProperty::toElement(QDomDocument &document) const
{
    QDomElement element = typedElement(document, *this);
    // Only the three colour channels are written, not alpha, so the colour read back is opaque.
    element.appendChild(createIntElement(document, QStringLiteral("red"), heldValue.red()));
    element.appendChild(createIntElement(document, QStringLiteral("green"), heldValue.green()));
    element.appendChild(createIntElement(document, QStringLiteral("blue"), heldValue.blue()));
    return element;
}

void ColorProperty::fromElement(const QDomElement &element)
{
    int red = 0;
    int green = 0;
    int blue = 0;
    readIntElement(element, QStringLiteral("red"), red);
    readIntElement(element, QStringLiteral("green"), green);
    readIntElement(element, QStringLiteral("blue"), blue);
    // Each channel must lie in 0 to 255, or QColor is left invalid. With no children the zeros
    // above give black.
    heldValue = QColor(red, green, blue);
}

QDomElement DateProperty::toElement(QDomDocument &document) const
{
    QDomElement element = typedElement(document, *this);
    // A null date gives 0 for all three parts, which QDate refuses when reading, so it comes back
    // as invalid.
    element.appendChild(createIntElement(document, QStringLiteral("year"), heldValue.year()));
    element.appendChild(createIntElement(document, QStringLiteral("month"), heldValue.month()));
    element.appendChild(createIntElement(document, QStringLiteral("day"), heldValue.day()));
    return element;
}

void DateProperty::fromElement(const QDomElement &element)
{
    int year = 0;
    int month = 0;
    int day = 0;
    readIntElement(element, QStringLiteral("year"), year);
    readIntElement(element, QStringLiteral("month"), month);
    readIntElement(element, QStringLiteral("day"), day);
    heldValue = QDate(year, month, day);
}

QDomElement TimeProperty::toElement(QDomDocument &document) const
{
    QDomElement element = typedElement(document, *this);
    element.appendChild(createIntElement(document, QStringLiteral("hour"), heldValue.hour()));
    element.appendChild(createIntElement(document, QStringLiteral("minute"), heldValue.minute()));
    // Zero seconds and milliseconds are left out: 09:30 exactly is written as hour 9 and minute 30
    // alone. An invalid time has -1 in each part, so all four are written and it reads back
    // invalid.
    if (heldValue.second() != 0)
        element.appendChild(
            createIntElement(document, QStringLiteral("second"), heldValue.second()));
    if (heldValue.msec() != 0)
        element.appendChild(createIntElement(document, QStringLiteral("msec"), heldValue.msec()));
    return element;
}

void TimeProperty::fromElement(const QDomElement &element)
{
    int hour = 0;
    int minute = 0;
    // These two must start at 0, because the writer omits the child for exactly that value.
    int second = 0;
    int msec = 0;
    readIntElement(element, QStringLiteral("hour"), hour);
    readIntElement(element, QStringLiteral("minute"), minute);
    readIntElement(element, QStringLiteral("second"), second);
    readIntElement(element, QStringLiteral("msec"), msec);
    heldValue = QTime(hour, minute, second, msec);
}

QDomElement FontProperty::toElement(QDomDocument &document) const
{
    QDomElement element = typedElement(document, *this);
    element.appendChild(createTextElement(document, QStringLiteral("family"), heldValue.family()));
    // A font sized in pixels has a point size of -1. QFont replaces a size of zero or less by its
    // default when the font is read.
    element.appendChild(
        createIntElement(document, QStringLiteral("pointSize"), heldValue.pointSize()));
    // The weights in the table differ, so at most one child is added. QFont::Medium matches no row
    // and is written without a weight.
    for (const WeightWord &w : weightWords)
        if (w.weight == heldValue.weight())
            element.appendChild(
                createTextElement(document, QStringLiteral("weight"), QString::fromLatin1(w.word)));
    // Oblique counts as italic.
    element.appendChild(createBoolElement(document, QStringLiteral("italic"),
                                          heldValue.style() != QFont::StyleNormal));
    return element;
}

void FontProperty::fromElement(const QDomElement &element)
{
    QString family;
    int pointSize = 0;
    QString word;
    bool italic = false;
    readTextElement(element, QStringLiteral("family"), family);
    readIntElement(element, QStringLiteral("pointSize"), pointSize);
    readTextElement(element, QStringLiteral("weight"), word);
    readBoolElement(element, QStringLiteral("italic"), italic);
    // Stays in force when the weight child is missing or its word is not in the table.
    int weight = QFont::Normal;
    for (const WeightWord &w : weightWords)
        if (word == QLatin1String(w.word)) weight = w.weight;
    heldValue = QFont(family, pointSize, weight, italic);
}

QDomElement PointProperty::toElement(QDomDocument &document) const
{
    QDomElement element = typedElement(document, *this);
    element.appendChild(createIntElement(document, QStringLiteral("x"), heldValue.x()));
    element.appendChild(createIntElement(document, QStringLiteral("y"), heldValue.y()));
    return element;
}

void PointProperty::fromElement(const QDomElement &element)
{
    int x = 0;
    int y = 0;
    readIntElement(element, QStringLiteral("x"), x);
    readIntElement(element, QStringLiteral("y"), y);
    heldValue = QPoint(x, y);
}

QDomElement RectProperty::toElement(QDomDocument &document) const
{
    QDomElement element = typedElement(document, *this);
    // The rectangle is kept as two corners, and QRect's bottom right lies inside it: position
    // 10,20 with size 30 by 40 is written as 10,20 and 39,59. Null rectangles have -1,-1 there.
    element.appendChild(
        createPointElement(document, QStringLiteral("topLeft"), heldValue.topLeft()));
    element.appendChild(
        createPointElement(document, QStringLiteral("bottomRight"), heldValue.bottomRight()));
    return element;
}

void RectProperty::fromElement(const QDomElement &element)
{
    QPoint topLeft;
    QPoint bottomRight;
    readPointElement(element, QStringLiteral("topLeft"), topLeft);
    readPointElement(element, QStringLiteral("bottomRight"), bottomRight);
    // Both corners are set, so none of the starting rectangle remains. If both children are
    // missing, the corners coincide at 0,0 and the result is one pixel in size, not a null
    // rectangle.
    QRect rect;
    rect.setTopLeft(topLeft);
    rect.setBottomRight(bottomRight);
    heldValue = rect;
}

QDomElement SizeProperty::toElement(QDomDocument &document) const
{
    QDomElement element = typedElement(document, *this);
    element.appendChild(createIntElement(document, QStringLiteral("width"), heldValue.width()));
    element.appendChild(createIntElement(document, QStringLiteral("height"), heldValue.height()));
    return element;
}

void SizeProperty::fromElement(const QDomElement &element)
{
    int width = 0;
    int height = 0;
    readIntElement(element, QStringLiteral("width"), width);
    readIntElement(element, QStringLiteral("height"), height);
    // Both dimensions are overwritten, so a missing child gives 0 rather than the value held
    // before. An invalid size is written as -1 by -1 and comes back the same.
    heldValue.setWidth(width);
    heldValue.setHeight(height);
}

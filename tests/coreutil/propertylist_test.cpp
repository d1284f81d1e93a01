// Property lists and the value forms: the element each value type writes,
// round trips of every value class, the order of entries, the tolerant
// reading of hand-edited elements, and entry ownership.

#include <gtest/gtest.h>

#include <QColor>
#include <QDate>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QTime>
#include <QVariant>

#include <memory>

#include "coreutil/propertylist.h"
#include "coreutil/xmlproperties.h"

namespace propertylist_test
{

namespace
{

// The element as text with its attributes in name order (the document
// keeps them in no fixed order) and without self-closing tags.
QString canonical(const QDomNode &node)
{
    // Text goes in as it stands, without entities, which is why the string case in ValueForms
    // expects bare angle brackets and a bare ampersand.
    if (node.isText()) return node.nodeValue();
    const QDomElement element = node.toElement();
    // Each entry carries its own leading blank, so they can be joined with nothing between them.
    // The sort is case-sensitive and puts IsManaged before varName; the expected texts below rely
    // on that order.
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

QString elementText(const XMLSerializable &object)
{
    QDomDocument document;
    return canonical(object.toElement(document));
}

QDomElement parse(QDomDocument &document, const QString &xml)
{
    // An ASSERT cannot be used in a function that returns a value, so malformed XML records a
    // failure here and the caller goes on with whatever root the document has, which may be a null
    // element.
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return document.documentElement();
}

// A new list read from the element of list, as a settings file gives it.
std::unique_ptr<PropertyList> readBack(const PropertyList &list)
{
    // The element is handed over as a DOM node and is not turned into text in between. A round
    // trip therefore covers what the list writes and reads, not the escaping or whitespace of an
    // XML file.
    QDomDocument document;
    document.appendChild(list.toElement(document));
    auto copy = std::make_unique<PropertyList>();
    copy->fromElement(document.documentElement());
    return copy;
}

QFont makeFont(const QString &family, int pointSize, int weight, bool italic)
{
    QFont font(family, pointSize, weight, italic);
    return font;
}

TEST(PropertyListTest, ValueForms)
{
    const struct
    {
        const char *name;
        // The variant's type picks the form, so the constructors matter. The byte array is given
        // its length of 4 because it begins with a zero byte, which would otherwise end it at
        // once; its bytes 00 ff 68 69 encode as AP9o and aQ==.
        QVariant value;
        // The entry's element without the enclosing list. Doubles carry six significant digits,
        // which for a million gives the exponent form 1e+06. A rectangle's far corner is
        // inclusive: left 1 and width 10 give x 10, top 2 and height 20 give y 21. Zero seconds
        // and zero milliseconds are dropped one by one, so 10:20:00.005 has an msec but no second.
        const char *xml;
    } cases[] = {
        {"bool", true, "<Bool varName=\"v\">true</Bool>"},
        {"negative int", -42, "<Int varName=\"v\">-42</Int>"},
        {"double keeps 6 digits", 3.14159265, "<Double varName=\"v\">3.14159</Double>"},
        {"large double", 1000000.0, "<Double varName=\"v\">1e+06</Double>"},
        {"string", QStringLiteral("a <b> & c"), "<String varName=\"v\">a <b> & c</String>"},
        {"string list", QStringList{"x", "y"},
         "<StringList varName=\"v\"><String>x</String><String>y</String></StringList>"},
        {"byte array in Base64", QByteArray("\x00\xffhi", 4),
         "<ByteArray varName=\"v\">AP9oaQ==</ByteArray>"},
        {"colour without alpha", QColor(1, 2, 3, 4),
         "<Color varName=\"v\"><red>1</red><green>2</green><blue>3</blue></Color>"},
        {"date", QDate(2026, 12, 16),
         "<Date varName=\"v\"><year>2026</year><month>12</month><day>16</day></Date>"},
        {"time on the minute", QTime(10, 20),
         "<Time varName=\"v\"><hour>10</hour><minute>20</minute></Time>"},
        {"time with msec", QTime(10, 20, 0, 5),
         "<Time varName=\"v\"><hour>10</hour><minute>20</minute><msec>5</msec></Time>"},
        {"bold italic font", makeFont("Serif", 11, QFont::Bold, true),
         "<Font varName=\"v\"><family>Serif</family><pointSize>11</pointSize>"
         "<weight>Bold</weight><italic>true</italic></Font>"},
        {"medium font has no weight word", makeFont("Serif", 9, QFont::Medium, false),
         "<Font varName=\"v\"><family>Serif</family><pointSize>9</pointSize>"
         "<italic>false</italic></Font>"},
        {"point", QPoint(-1, 2), "<Point varName=\"v\"><x>-1</x><y>2</y></Point>"},
        {"rect by its corners", QRect(1, 2, 10, 20),
         "<Rect varName=\"v\"><topLeft><x>1</x><y>2</y></topLeft>"
         "<bottomRight><x>10</x><y>21</y></bottomRight></Rect>"},
        {"size", QSize(3, 4), "<Size varName=\"v\"><width>3</width><height>4</height></Size>"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        PropertyList list(QStringLiteral("l"));
        list.setValue(QStringLiteral("v"), c.value);
        EXPECT_EQ(elementText(list),
                  QStringLiteral("<PropertyList IsManaged=\"TRUE\" varName=\"l\">") +
                      QString::fromUtf8(c.xml) + QStringLiteral("</PropertyList>"));
    }
}

TEST(PropertyListTest, EveryValueClassRoundTrips)
{
    const struct
    {
        const char *name;
        QVariant value;
        // Filled in mainly where reading gives back less than was stored: 3.14159265 returns as
        // 3.14159, the alpha of 40 is gone, and ExtraBold falls back to Normal.
        QVariant expected; // invalid: the value itself
    } cases[] = {
        {"bool false", false, {}},
        {"int", 2147483647, {}},
        {"double", 0.25, {}},
        {"double loses digits", 3.14159265, 3.14159},
        {"empty string", QString(), QString()},
        {"unicode string", QStringLiteral("Grüße \u4e16"), {}},
        {"string list", QStringList{"a", "", "c"}, {}},
        {"byte array", QByteArray("\x01\x02\x00zz", 5), {}},
        {"colour comes back opaque", QColor(10, 20, 30, 40), QColor(10, 20, 30)},
        {"date", QDate(1999, 2, 28), {}},
        {"time", QTime(23, 59, 58, 999), {}},
        {"font", makeFont("Sans", 14, QFont::DemiBold, false), {}},
        {"font of an unlisted weight", makeFont("Sans", 14, QFont::ExtraBold, true),
         makeFont("Sans", 14, QFont::Normal, true)},
        {"point", QPoint(7, -8), {}},
        {"rect", QRect(-5, 6, 7, 8), {}},
        {"size", QSize(640, 480), {}},
        {"invalid size", QSize(), {}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        PropertyList list;
        list.setValue(QStringLiteral("entry"), c.value);
        const auto copy = readBack(list);
        // A variant that holds QString() or QSize() still has a type and counts as valid; it takes
        // the bare {} in a row to select the stored value.
        const QVariant expected = c.expected.isValid() ? c.expected : c.value;
        const QVariant read = copy->value(QStringLiteral("entry"));
        // Variants of different numeric types can compare equal, so an int that came back as a
        // double would pass the value check alone. The type is compared as well for that reason.
        EXPECT_EQ(read.metaType(), expected.metaType());
        EXPECT_EQ(read, expected);
    }
}

TEST(PropertyListTest, NestedListsRoundTripWithNamesAndFlags)
{
    PropertyList root(QStringLiteral("root"));
    // Root is managed and takes the pointer over, so inner must come from new and must not be
    // deleted here.
    auto *inner = new PropertyList(QStringLiteral("ignored"), true);
    inner->setValue(QStringLiteral("depth"), 2);
    root.setProperty(QStringLiteral("Inner"), inner);
    root.setValue(QStringLiteral("flag"), true);

    const auto copy = readBack(root);
    EXPECT_EQ(copy->varName(), QStringLiteral("root"));
    EXPECT_TRUE(copy->isManaged());
    // The pointer still belongs to copy and is valid as long as copy lives. The cast tells a
    // nested list from a plain value entry.
    auto *readInner = dynamic_cast<PropertyList *>(copy->property(QStringLiteral("Inner")));
    ASSERT_NE(readInner, nullptr);
    // The entry name overrides the name the nested list wrote.
    EXPECT_EQ(readInner->varName(), QStringLiteral("Inner"));
    EXPECT_EQ(readInner->value(QStringLiteral("depth")), QVariant(2));
    // A nested list is no plain value, whatever the default.
    EXPECT_FALSE(copy->value(QStringLiteral("Inner"), 5).isValid());
    EXPECT_EQ(copy->value(QStringLiteral("flag")), QVariant(true));
}

TEST(PropertyListTest, EntriesAreWrittenInCaseSensitiveNameOrder)
{
    PropertyList list;
    // The names go in out of order and mix cases so that two ways of sorting differ: by character
    // code Zeta comes before alpha, while a sort that ignored case would put it last.
    for (const char *name : {"beta", "Zeta", "alpha", "Alpha"})
        list.setValue(QString::fromLatin1(name), 1);
    QDomDocument document;
    const QDomElement element = list.toElement(document);
    QStringList names;
    for (QDomElement child = element.firstChildElement(); !child.isNull();
         child = child.nextSiblingElement())
        names << child.attribute(QStringLiteral("varName"));
    EXPECT_EQ(names, (QStringList{"Alpha", "Zeta", "alpha", "beta"}));
}

TEST(PropertyListTest, ReadingHandEditedElements)
{
    const struct
    {
        const char *name;
        const char *xml;
        // The list starts out named before, so a row without a varName attribute expects an empty
        // name: reading replaces the old name even when the element gives none.
        const char *varName;
        // Rows without the attribute expect true. When it is there, the exact word TRUE counts, so
        // true in small letters gives an unmanaged list.
        bool managed;
        // A text that is no number still makes an entry, with the value 0, as the x in the last
        // row shows. An element with another tag gives no entries, although its name and flag are
        // taken.
        QStringList entries; // "name=value" of the int entries read
    } cases[] = {
        {"unregistered tag skipped",
         "<PropertyList varName=\"n\"><QueryExpression varName=\"q\"/>"
         "<Int varName=\"a\">1</Int></PropertyList>",
         "n",
         true,
         {"a=1"}},
        {"Property wrapper accepted",
         "<PropertyList><Property><Int varName=\"a\">2</Int></Property>"
         "<Int varName=\"b\">3</Int></PropertyList>",
         "",
         true,
         {"a=2", "b=3"}},
        {"later duplicate wins",
         "<PropertyList><Int varName=\"a\">1</Int><Int varName=\"a\">9</Int></PropertyList>",
         "",
         true,
         {"a=9"}},
        {"not a list: name and flag only",
         "<Other varName=\"x\" IsManaged=\"TRUE\"><Int varName=\"a\">1</Int></Other>",
         "x",
         true,
         {}},
        {"FALSE is unmanaged", "<PropertyList IsManaged=\"FALSE\"/>", "", false, {}},
        {"lower-case true is unmanaged", "<PropertyList IsManaged=\"true\"/>", "", false, {}},
        {"text and comments between entries",
         "<PropertyList> text <!-- c --><Int varName=\"a\">x</Int></PropertyList>",
         "",
         true,
         {"a=0"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        PropertyList list(QStringLiteral("before"), true);
        list.fromElement(parse(document, QString::fromUtf8(c.xml)));
        EXPECT_EQ(list.varName(), QString::fromUtf8(c.varName));
        EXPECT_EQ(list.isManaged(), c.managed);
        QStringList entries;
        for (auto it = list.properties().cbegin(); it != list.properties().cend(); ++it)
            entries << it.key() + QLatin1Char('=') + list.value(it.key()).toString();
        entries.sort();
        EXPECT_EQ(entries, c.entries);
        list.setManaged(true); // so that what was read is freed
    }
}

TEST(PropertyListTest, ValueFormsReadMissingAndOddChildren)
{
    const struct
    {
        const char *name;
        const char *xml;
        // A missing number counts as 0. That gives a height of 0 and a blue of 0, but a day of 0
        // makes no date, so the result equals the invalid QDate(). A number must fill the whole
        // text: 12abc is 0, not 12.
        QVariant expected;
    } cases[] = {
        {"string list of mixed tags", "<StringList><String>a</String><X>b</X><Y>c</Y></StringList>",
         QStringList{"a", "b", "c"}},
        {"bool is true only for true", "<Bool>TRUE</Bool>", false},
        {"int not a number", "<Int>12abc</Int>", 0},
        {"size with a missing height", "<Size><width>5</width></Size>", QSize(5, 0)},
        {"time of hour and minute", "<Time><hour>10</hour><minute>20</minute></Time>",
         QTime(10, 20, 0, 0)},
        {"date missing its day is invalid", "<Date><year>2020</year><month>1</month></Date>",
         QDate()},
        {"font weight word unknown",
         "<Font><family>F</family><pointSize>8</pointSize>"
         "<weight>Heavy</weight></Font>",
         makeFont("F", 8, QFont::Normal, false)},
        {"colour missing blue", "<Color><red>255</red><green>1</green></Color>", QColor(255, 1, 0)},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        std::unique_ptr<XMLSerializable> object(
            XMLSerializableFactory::createFromElement(parse(document, QString::fromUtf8(c.xml))));
        ASSERT_NE(object, nullptr);
        PropertyList list;
        // release() is needed because the list is managed and will delete the entry; with get() it
        // would be deleted twice.
        list.setProperty(QStringLiteral("v"), object.release());
        EXPECT_EQ(list.value(QStringLiteral("v")), c.expected);
    }
}

TEST(PropertyListTest, SetValueAndEntryOwnership)
{
    PropertyList list;
    // This 7 is the mark for the three calls that follow: one check after them shows that none
    // replaced it and none cleared it.
    list.setValue(QStringLiteral("n"), 7);
    // No widening: a 64-bit integer or an unsigned one stores nothing.
    list.setValue(QStringLiteral("n"), QVariant::fromValue(qint64(8)));
    list.setValue(QStringLiteral("n"), QVariant::fromValue(9u));
    list.setValue(QStringLiteral("n"), QVariant::fromValue(1.5f));
    EXPECT_EQ(list.value(QStringLiteral("n")), QVariant(7));

    // An invalid variant deletes the entry but keeps the name, holding null.
    list.setValue(QStringLiteral("n"), QVariant());
    EXPECT_TRUE(list.properties().contains(QStringLiteral("n")));
    EXPECT_EQ(list.property(QStringLiteral("n")), nullptr);
    EXPECT_EQ(list.value(QStringLiteral("n"), QStringLiteral("default")),
              QVariant(QStringLiteral("default")));
    // The name with its null entry is still in the list, yet nothing is written for it. It is
    // therefore lost on a round trip.
    EXPECT_EQ(elementText(list),
              QStringLiteral("<PropertyList IsManaged=\"TRUE\" varName=\"\"></PropertyList>"));

    // Storing the object already held must not delete it.
    auto *held = new IntProperty(3);
    list.setProperty(QStringLiteral("m"), held);
    // If the list deleted the old entry without comparing pointers, held would dangle and the next
    // read would touch freed memory.
    list.setProperty(QStringLiteral("m"), held);
    EXPECT_EQ(list.value(QStringLiteral("m")), QVariant(3));
    list.setValue(QStringLiteral("m"), QStringLiteral("now text")); // the old one is deleted
    EXPECT_EQ(list.value(QStringLiteral("m")), QVariant(QStringLiteral("now text")));
    list.removeProperty(QStringLiteral("m"));
    list.removeProperty(QStringLiteral("absent"));
    EXPECT_FALSE(list.properties().contains(QStringLiteral("m")));
    EXPECT_EQ(list.value(QStringLiteral("absent"), 4), QVariant(4));
}

TEST(PropertyListTest, UnmanagedListLeavesItsEntriesAlive)
{
    auto entry = std::make_unique<StringProperty>(QStringLiteral("kept"));
    {
        // The block makes the list die before the checks. Had it deleted the entry, reading the
        // value would touch freed memory and the unique_ptr would delete it a second time.
        PropertyList list(QStringLiteral("u"), false);
        list.setProperty(QStringLiteral("s"), entry.get());
    }
    EXPECT_EQ(entry->value(), QStringLiteral("kept"));
    EXPECT_EQ(entry->varName(), QStringLiteral("string"));
}

} // namespace

} // namespace propertylist_test

// The element form of queries: a settings file holding queries written
// byte for byte as the committed fixture (attributes, which a document keeps
// in no fixed order, compared in name order; python3's canonical XML as a
// second reader) and read back through the settings store; the element of
// each kind of query and expression; the tolerant reading of hand-edited
// elements; and the value types a file may name.

#include <gtest/gtest.h>

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>

#include <memory>

#include "coreutil/propertylist.h"
#include "coreutil/queryproperty.h"
#include "coreutil/xmlsettingsstore.h"
#include "query_fixture.h"

namespace queryproperty_test
{

using namespace QueryTest;

namespace
{

// The store finds an open document by this key, not by its path. The fixture test opens two paths
// under it, one after the other, and closes the first before it opens the second.
const QString settingsKey = QStringLiteral("QuerySettings.xml");

// A file that can't be opened gives the same empty array as an empty file, so a caller has to
// check for emptiness before it compares contents.
QByteArray readQueryFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The element of the query as comparable text.
QString written(const Query &query)
{
    QDomDocument document;
    return canonical(QueryProperty(query).toElement(document));
}

// Malformed XML is recorded as a test failure, but the reading goes on with the null root element
// of an empty document; the printed text then shows which literal was wrong.
Query readText(const QString &xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    return readQueryElement(document.documentElement());
}

// Goes through real XML text instead of handing the element straight to the reader, so whatever
// the writer or the parser loses, such as blanks or control characters, shows up as a difference.
// The indent of 1 also puts white space between the elements, which the reader has to skip.
Query readQueryBack(const Query &query)
{
    QDomDocument document;
    document.appendChild(QueryProperty(query).toElement(document));
    return readText(document.toString(1));
}

// The tag of the root doesn't matter, which is why some tests pass a plain <x>. When reading stops
// early, the result is the expression as far as it was filled by then.
QueryExpression readExpressionText(const QString &xml)
{
    QDomDocument document;
    EXPECT_TRUE(document.setContent(xml)) << xml.toStdString();
    QueryExpressionProperty property;
    property.fromElement(document.documentElement());
    return property.expression();
}

// The workspace filter of the fixture file.
Query clientFilter()
{
    // Each comparison brings in another part of the element form: a variable, a negated and case
    // sensitive match, an aggregate, a date with a modifier, a size and a plain number. A change
    // here needs the same change in query_settings.xml, because the two are compared byte for
    // byte.
    Query host = comparison(property("Host"), Query::ComparisonTypeEqualTo, variable("host"));
    Query owner = comparison("Owner", Query::ComparisonTypeBeginsWith, "bo", Qt::CaseSensitive);
    owner.setNegatesResult(true);
    // The second item sets allowEmpty to false. That flag is stored with the item, since the
    // element of the aggregate itself carries none.
    const Query files = comparison(
        property("Files"), Query::ComparisonTypeEqualTo,
        aggregate({constant(QString("//depot/a/...")), constant(QString("//depot/b%40c"), false)}));
    Query updated = comparison("Update", Query::ComparisonTypeGreaterThan, QDate(2024, 5, 1));
    updated.setComparisonModifier(Query::ComparisonModifierAll);
    // A QSize is written as its stream bytes and not as text, so this line provides the rawBytes
    // value that the fixture test looks for.
    const Query size =
        comparison(property("Size"), Query::ComparisonTypeLessThan, constant(QSize(2, 3), false));
    const Query count = comparison("Count", Query::ComparisonTypeGreaterThanOrEqualTo, 5);
    Query filter(Query::CompoundTypeAnd, {host, owner, files, updated, size, count});
    // The label holds characters that XML must escape, and the number shows that metadata keeps
    // its types.
    filter.setMetaData({{"label", "Mine & <ours>"}, {"order", 2}});
    return filter;
}

class QuerySettingsTest : public testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a directory
    // that could not be created.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        XMLSettingsStore::setSettingsDirectory(dir.path());
    }
    // The settings directory and the open documents belong to the store, not to this object, and
    // would carry over into the next test. Closing comes first, while the directory still exists.
    void TearDown() override
    {
        XMLSettingsStore::closeFile(settingsKey);
        XMLSettingsStore::setSettingsDirectory(QString());
    }

    // Removed with the fixture object, which gtest destroys after TearDown, so the store has let
    // go of its file by then.
    QTemporaryDir dir;
};

// Runs in both directions: queries built in code are written and compared with the fixture, then a
// copy of the fixture is read, compared with the same queries, and stored again.
TEST_F(QuerySettingsTest, AFileOfQueriesIsWrittenAsTheFixtureAndReadsBack)
{
    const QString file = dir.filePath(settingsKey);
    ASSERT_TRUE(XMLSettingsStore::openPath(file, settingsKey, false));
    PropertyList filters(QStringLiteral("filters"));
    // The properties are handed over as raw pointers and not deleted in this test; freeing them is
    // left to the list.
    filters.setProperty(QStringLiteral("clients"), new QueryProperty(clientFilter()));
    filters.setProperty(QStringLiteral("none"), new QueryProperty(Query()));
    // Storing places the list in the document held under the key, and saving writes that document
    // to its path. Both must happen before the file is read below.
    ASSERT_TRUE(filters.storeInDocument(settingsKey));
    ASSERT_TRUE(XMLSettingsStore::save(settingsKey));

    const QString fixture = QStringLiteral(QUARNEL_TEST_DATA "/query_settings.xml");
    const QByteArray expected = readQueryFile(fixture);
    // Without this check a missing fixture would look like an empty one, and a failed write that
    // also gave no bytes would pass the comparison.
    ASSERT_FALSE(expected.isEmpty());
    const QByteArray bytes = readQueryFile(file);
    // Only the written side is sorted, so the committed fixture must already have its attributes
    // in name order.
    EXPECT_EQ(sortAttributes(bytes).toStdString(), expected.toStdString());

    // A reader of its own agrees, attributes in any order.
    QProcess python;
    // Canonical XML puts attributes in a fixed order and leaves text alone, so the indentation has
    // to agree as well. An exception in the script also ends with a code other than 0 and fails
    // the check.
    python.start("python3", {"-c",
                             "import sys, xml.etree.ElementTree as E\n"
                             "a, b = (E.canonicalize(from_file=f) for f in sys.argv[1:])\n"
                             "sys.exit(0 if a == b else 1)\n",
                             file, fixture});
    // This is false as well when the process never started, so a machine without python3 fails the
    // test instead of skipping it.
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();

    // The size is stored as its stream bytes: two 32-bit big-endian ints.
    python.start("python3", {"-c", "import base64, struct\n"
                                   "print(base64.b64encode(struct.pack('>ii', 2, 3)).decode())"});
    ASSERT_TRUE(python.waitForFinished(30000));
    // The eight bytes 00 00 00 02 00 00 00 03 become AAAAAgAAAAM= in base64. Trimming removes the
    // line end that print adds.
    const QByteArray sizeBytes = python.readAllStandardOutput().trimmed();
    EXPECT_TRUE(bytes.contains("format=\"rawBytes\"")) << bytes.toStdString();
    // The surrounding ">" and "</value>" tie the match to the whole content of the element, so
    // extra bytes before or after the size would not go unnoticed.
    EXPECT_TRUE(bytes.contains(">" + sizeBytes + "</value>")) << sizeBytes.toStdString();

    // Read from the committed fixture, the same queries come back.
    XMLSettingsStore::closeFile(settingsKey);
    // The file is saved again further down, so the test works on a copy and leaves the committed
    // fixture as it is.
    const QString copy = dir.filePath(QStringLiteral("copy.xml"));
    ASSERT_TRUE(QFile::copy(fixture, copy));
    ASSERT_TRUE(XMLSettingsStore::openPath(copy, settingsKey, false));
    // The caller owns the object it gets. The pointers taken from it below point into this tree
    // and are valid only as long as root lives.
    std::unique_ptr<XMLSerializable> root(
        XMLSettingsStore::readObject(settingsKey, QStringLiteral("filters")));
    auto *list = dynamic_cast<PropertyList *>(root.get());
    ASSERT_NE(list, nullptr);
    auto *clients = dynamic_cast<QueryProperty *>(list->property(QStringLiteral("clients")));
    ASSERT_NE(clients, nullptr);
    EXPECT_EQ(clients->query(), clientFilter());
    auto *none = dynamic_cast<QueryProperty *>(list->property(QStringLiteral("none")));
    ASSERT_NE(none, nullptr);
    // A null query is still an entry of the list: it must be found under its name and read as
    // null, not be left out.
    EXPECT_TRUE(none->query().isNull());
    EXPECT_FALSE(list->value(QStringLiteral("clients"), 1).isValid())
        << "a query is not a plain value";

    // Stored again, the file does not change.
    ASSERT_TRUE(list->storeInDocument(settingsKey));
    ASSERT_TRUE(XMLSettingsStore::save(settingsKey));
    EXPECT_EQ(sortAttributes(readQueryFile(copy)).toStdString(), expected.toStdString());
}

// The factory picks the class by the tag of the element. Queries can be created that way,
// expressions can't: they are read by calling QueryExpressionProperty directly.
TEST(QueryElement, TheFactoryAndTheNames)
{
    EXPECT_TRUE(XMLSerializableFactory::isRegistered(QStringLiteral("Query")));
    EXPECT_FALSE(XMLSerializableFactory::isRegistered(QStringLiteral("QueryExpression")));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral("<Query><type>comparison</type>"
                                                   "<leftExpression><type>propertyName</type>"
                                                   "<value type=\"QString\">p</value>"
                                                   "</leftExpression></Query>")));
    std::unique_ptr<XMLSerializable> object(
        XMLSerializableFactory::createFromElement(document.documentElement()));
    auto *query = dynamic_cast<QueryProperty *>(object.get());
    ASSERT_NE(query, nullptr);
    // The flag is false because the element above has no allowEmpty child.
    EXPECT_EQ(query->query().leftExpression(),
              QueryExpression(QueryExpression::TypePropertyName, QString("p"), false));
    EXPECT_EQ(query->varName(), "query");
    EXPECT_EQ(QueryExpressionProperty().varName(), "queryexpression");
    // fromName gives an invalid type for a name that was never registered, so these two checks
    // fail if the short list names stop being known at run time.
    EXPECT_EQ(QMetaType::fromName("QueryExpressionList"),
              QMetaType::fromType<QueryExpressionList>());
    EXPECT_EQ(QMetaType::fromName("QueryList"), QMetaType::fromType<QueryList>());
}

// The expected texts fix the order of the child elements as well as their content. A part that is
// absent from a text must not be written at all, not even as an empty element.
TEST(QueryElement, WhatEachKindOfQueryWrites)
{
    struct Case
    {
        const char *what;
        Query query;
        const char *element;
    };
    // An empty property name on the left makes the comparison count as empty. Its operator, right
    // side and metadata are then all left out, and just the type remains.
    Query metaOnly = comparison(property(""), Query::ComparisonTypeEqualTo, constant(1));
    metaOnly.setMetaData({{"k", 1}});
    const Case cases[] = {
        {"null", Query(), "<Query><type></type></Query>"},
        {"compound of nothing", Query(Query::CompoundTypeOr, {}),
         "<Query><type>compound</type></Query>"},
        {"empty comparison, metadata and all", metaOnly, "<Query><type>comparison</type></Query>"},
        {"int constant", comparison("n", Query::ComparisonTypeLessThanOrEqualTo, 5),
         "<Query><type>comparison</type><negatesResult>false</negatesResult>"
         "<leftExpression><type>propertyName</type><value type=\"QString\">n</value>"
         "<allowEmpty>true</allowEmpty></leftExpression>"
         "<comparison>lessThanOrEqualTo</comparison><comparisonModifier>any</comparisonModifier>"
         "<caseSensitivity>caseInsensitive</caseSensitivity>"
         "<rightExpression><type>constantValue</type><value type=\"int\">5</value>"
         "<allowEmpty>true</allowEmpty></rightExpression></Query>"},
        {"a side without a value has no form",
         comparison(property("n"), Query::ComparisonTypeEmpty, constant(QVariant(), true)),
         "<Query><type>comparison</type><negatesResult>false</negatesResult>"
         "<leftExpression><type>propertyName</type><value type=\"QString\">n</value>"
         "<allowEmpty>true</allowEmpty></leftExpression>"
         "<comparison>empty</comparison><comparisonModifier>any</comparisonModifier>"
         "<caseSensitivity>caseInsensitive</caseSensitivity></Query>"},
        {"an aggregate writes no allowEmpty",
         comparison(property("f"), Query::ComparisonTypeEqualTo,
                    aggregate({constant(QString("a"), false)})),
         "<Query><type>comparison</type><negatesResult>false</negatesResult>"
         "<leftExpression><type>propertyName</type><value type=\"QString\">f</value>"
         "<allowEmpty>true</allowEmpty></leftExpression>"
         "<comparison>equalTo</comparison><comparisonModifier>any</comparisonModifier>"
         "<caseSensitivity>caseInsensitive</caseSensitivity>"
         "<rightExpression><type>aggregate</type><aggregate><QueryExpression>"
         "<type>constantValue</type><value type=\"QString\">a</value>"
         "<allowEmpty>false</allowEmpty></QueryExpression></aggregate></rightExpression>"
         "</Query>"},
        {"every subquery, the empty ones too",
         Query(Query::CompoundTypeOr,
               {comparison(property(""), Query::ComparisonTypeEqualTo, constant(1)),
                Query(Query::CompoundTypeAnd, {comparison("a", Query::ComparisonTypeEmpty, "")})}),
         "<Query><type>compound</type><negatesResult>false</negatesResult>"
         "<compoundType>or</compoundType><subQueries>"
         "<Query><type>comparison</type></Query>"
         "<Query><type>compound</type><negatesResult>false</negatesResult>"
         "<compoundType>and</compoundType><subQueries><Query><type>comparison</type>"
         "<negatesResult>false</negatesResult><leftExpression><type>propertyName</type>"
         "<value type=\"QString\">a</value><allowEmpty>true</allowEmpty></leftExpression>"
         "<comparison>empty</comparison><comparisonModifier>any</comparisonModifier>"
         "<caseSensitivity>caseInsensitive</caseSensitivity><rightExpression>"
         "<type>constantValue</type><value type=\"QString\"></value>"
         "<allowEmpty>true</allowEmpty></rightExpression></Query></subQueries></Query>"
         "</subQueries></Query>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(written(c.query).toStdString(), c.element) << c.what;
}

TEST(QueryElement, EmptyQueriesReadBack)
{
    EXPECT_TRUE(readQueryBack(Query()).isNull());
    // The element of a compound without subqueries doesn't even name its compound type, so the OR
    // is lost and a null query comes back.
    EXPECT_TRUE(readQueryBack(Query(Query::CompoundTypeOr, {})).isNull());

    // The negation, the operator and the right side are set here only to show that they are lost:
    // none of them is written when the left side is empty.
    Query emptyComparison = comparison(property(""), Query::ComparisonTypeContains, constant(1));
    emptyComparison.setNegatesResult(true);
    const Query comparisonBack = readQueryBack(emptyComparison);
    EXPECT_FALSE(comparisonBack.isNull()) << "a comparison without a left side is kept as read";
    EXPECT_EQ(comparisonBack.type(), Query::TypeComparison);
    // The values expected are the defaults: no negation, the null comparison and two default
    // expressions.
    EXPECT_EQ(comparisonBack,
              comparison(Query().leftExpression(), Query::ComparisonTypeNull, QueryExpression()));

    const Query kept = comparison("a", Query::ComparisonTypeEqualTo, "x");
    // The empty subquery is written too, as the table of elements above shows, so it is the
    // reading that drops it and keeps the other one.
    const Query mixed(Query::CompoundTypeAnd, {kept, emptyComparison});
    EXPECT_EQ(readQueryBack(mixed), Query(Query::CompoundTypeAnd, {kept}));

    // The reader takes the negation before it looks for the left side and stops when there is
    // none. That is why negatesResult is true here while the metadata, which comes later, stays
    // empty.
    const Query noLeft = readText("<Query><type>comparison</type>"
                                  "<negatesResult>true</negatesResult>"
                                  "<PropertyList varName=\"metaData\" IsManaged=\"TRUE\">"
                                  "<Int varName=\"k\">1</Int></PropertyList></Query>");
    EXPECT_TRUE(noLeft.negatesResult());
    EXPECT_TRUE(noLeft.metaData().isEmpty()) << "metadata is not read without a left side";
}

TEST(QueryElement, HandEditedElements)
{
    {
        WarningCapture capture;
        // Without a type the other children are not used: the negation is ignored and the query is
        // null.
        EXPECT_TRUE(readText("<Query><negatesResult>true</negatesResult></Query>").isNull());
        EXPECT_EQ(capture.warnings(),
                  QStringList({"Can't read element named 'type' from query. Returning null "
                               "Query."}));
    }
    // Words a table lacks read as 0: "and", "equalTo", "all", "caseInsensitive",
    // "constantValue".
    const Query odd = readText(
        "<Query><type>compound</type><compoundType>xor</compoundType><subQueries>"
        "<Query><type>comparison</type><leftExpression><type>propertyName</type>"
        "<value type=\"QString\">p</value></leftExpression><comparison>sortOf</comparison>"
        "<comparisonModifier>most</comparisonModifier><caseSensitivity>CaseSensitive"
        "</caseSensitivity><rightExpression><type>weird</type><value type=\"int\">4</value>"
        "<allowEmpty>true</allowEmpty></rightExpression></Query></subQueries></Query>");
    // An unknown word is not an error and does not drop the query; "xor" simply becomes "and", and
    // the subqueries are still read.
    EXPECT_EQ(odd.compoundType(), Query::CompoundTypeAnd);
    ASSERT_EQ(odd.subQueries().size(), 1);
    const Query sub = odd.subQueries().first();
    EXPECT_EQ(sub.comparison(), Query::ComparisonTypeEqualTo);
    EXPECT_EQ(sub.comparisonModifier(), Query::ComparisonModifierAll);
    // Words must match in case too: "CaseSensitive" with a capital C is unknown and so reads as
    // insensitive.
    EXPECT_EQ(sub.caseSensitivity(), Qt::CaseInsensitive);
    EXPECT_EQ(sub.rightExpression(), constant(4));
    EXPECT_EQ(sub.leftExpression().allowEmpty(), false) << "a missing allowEmpty is false";

    // Missing words leave the defaults; a missing right side is the default.
    const Query bare = readText("<Query><type>comparison</type><leftExpression><type>"
                                "propertyName</type><value type=\"QString\">p</value>"
                                "</leftExpression></Query>");
    // A missing word differs from an unknown one. With no comparison element the code stays at
    // null, while the unknown "sortOf" above gave equalTo; likewise a missing modifier means any,
    // and the unknown "most" meant all.
    EXPECT_EQ(bare.comparison(), Query::ComparisonTypeNull);
    EXPECT_EQ(bare.comparisonModifier(), Query::ComparisonModifierAny);
    EXPECT_EQ(bare.rightExpression(), QueryExpression());

    // Starts only now, so the list checked at the end holds just the warnings of the three reads
    // that follow, in their order.
    WarningCapture capture;
    // Without a type attribute the 7 stays the text "7" and is not turned into a number.
    EXPECT_EQ(readExpressionText("<x><type>constantValue</type><value>7</value></x>"),
              constant(QString("7"), false));
    EXPECT_EQ(readExpressionText("<x><value type=\"int\">7</value></x>"), QueryExpression());
    // The reader stops at the missing value, before it gets to allowEmpty. The flag therefore
    // keeps its default of true, although a missing allowEmpty behind a good value reads as false.
    EXPECT_EQ(readExpressionText("<x><type>propertyName</type></x>"),
              QueryExpression(QueryExpression::TypePropertyName, QVariant(), true));
    EXPECT_EQ(
        capture.warnings(),
        QStringList({"Can't read attribute named 'type' in QueryExpression of type: "
                     "'constantValue'. Assuming QString.",
                     "Can't read element named 'type' from QueryExpression. Bailing.",
                     "Can't read contents of <value> for QueryExpression of type: 'propertyName'. "
                     "Bailing."}));
}

TEST(QueryElement, MetadataIsFoundByItsName)
{
    // The left side has to be there, because metadata is not read without one. The text leaves
    // <Query> open; the loop adds the children of each case and the closing tag.
    const char *const left = "<Query><type>comparison</type><leftExpression><type>propertyName"
                             "</type><value type=\"QString\">p</value></leftExpression>";
    struct Case
    {
        const char *what;
        const char *children;
        QVariantHash expected;
    };
    // The first child named metaData decides. If it is not a PropertyList, a proper list behind it
    // is not reached, and a second list is not merged in: "j" never shows up.
    const Case cases[] = {
        {"the list",
         "<PropertyList varName=\"metaData\"><Int varName=\"k\">1</Int></PropertyList>",
         {{"k", 1}}},
        {"another tag ends the search",
         "<String varName=\"metaData\">x</String>"
         "<PropertyList varName=\"metaData\"><Int varName=\"k\">1</Int></PropertyList>",
         {}},
        {"the first of two",
         "<PropertyList varName=\"metaData\"><Int varName=\"k\">1</Int></PropertyList>"
         "<PropertyList varName=\"metaData\"><Int varName=\"j\">2</Int></PropertyList>",
         {{"k", 1}}},
        {"another name",
         "<PropertyList varName=\"meta\"><Int varName=\"k\">1</Int></PropertyList>",
         {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readText(QString::fromLatin1(left) + c.children + "</Query>").metaData(),
                  c.expected)
            << c.what;

    Query query = comparison("p", Query::ComparisonTypeEqualTo, 1);
    // The string list must come back whole, while the qlonglong has no form in a property list.
    // Losing one entry must not cost the others.
    query.setMetaData({{"kept", QStringList{"a", "b"}}, {"dropped", qlonglong(1)}});
    EXPECT_EQ(readQueryBack(query).metaData(), QVariantHash({{"kept", QStringList{"a", "b"}}}))
        << "a type the property list does not store is dropped";
}

TEST(QueryElement, AMetadataListOfAFileIsFreedWhateverItsFlagSays)
{
    // The leak checker at exit would report entries of an unmanaged list.
    const Query query =
        readText("<Query><type>comparison</type><leftExpression><type>propertyName</type>"
                 "<value type=\"QString\">p</value></leftExpression>"
                 "<PropertyList varName=\"metaData\" IsManaged=\"FALSE\">"
                 "<String varName=\"label\">mine</String><Int varName=\"order\">2</Int>"
                 "</PropertyList></Query>");
    // This comparison passes whether or not the list was freed. The point of the test is only
    // checked in a run with the leak checker.
    EXPECT_EQ(query.metaData(), QVariantHash({{"label", "mine"}, {"order", 2}}));
}

TEST(QueryElement, AValueThatDoesNotConvertSettlesOnItsDefault)
{
    // Each save of a hand-edited file must not write it differently again.
    for (const char *type : {"QDate", "QTime", "QDateTime", "int", "QColor", "bool"})
    {
        // "soon" is meant as a text that is no proper value for the types above, as a slip in a
        // hand-edited file would be.
        const Query first = readText(
            QStringLiteral(
                "<Query><type>comparison</type><leftExpression><type>propertyName"
                "</type><value type=\"QString\">p</value></leftExpression>"
                "<comparison>equalTo</comparison><rightExpression><type>constantValue</type>"
                "<value type=\"%1\">soon</value></rightExpression></Query>")
                .arg(type));
        const QVariant value = first.rightExpression().value();
        EXPECT_EQ(value.metaType(), QMetaType::fromName(type)) << type;
        // The variant must hold a real value of the named type, not just be left empty, so that
        // there is something to write on the next save.
        EXPECT_FALSE(value.isNull()) << type;
        const Query second = readQueryBack(first);
        EXPECT_EQ(second, first) << type;
        // Compares the texts of two successive saves. Equal queries alone would not show a text
        // that keeps changing from save to save.
        EXPECT_EQ(written(readQueryBack(second)), written(second)) << type;
    }
}

TEST(QueryElement, AggregatesReadBackAllowingEmpty)
{
    // The flag is set to false on the aggregate itself, and its element has no place to store
    // that.
    QueryExpression strict(QueryExpression::TypeAggregate,
                           QVariant::fromValue(QueryExpressionList{constant(1)}), false);
    const Query query = comparison(property("p"), Query::ComparisonTypeEqualTo, strict);
    const Query back = readQueryBack(query);
    // Equal although the flags differ, false before and true after: comparing two aggregates does
    // not take allowEmpty into account. The line below therefore checks the flag by itself.
    EXPECT_EQ(back, query);
    EXPECT_TRUE(back.rightExpression().allowEmpty());
}

TEST(QueryElement, AValueWithNeitherFormIsNotWritten)
{
    WarningCapture capture;
    // Wrapping an expression in a variant gives a constant whose type has neither a conversion to
    // text nor stream operators, so both ways of writing it are closed.
    const QueryExpression opaque = constant(QVariant::fromValue(constant(1)));
    QDomDocument document;
    // The whole element is null, so a caller gets nothing to append instead of an expression that
    // lacks its value.
    EXPECT_TRUE(QueryExpressionProperty(opaque).toElement(document).isNull());
    EXPECT_EQ(capture.warnings(),
              QStringList({"Can't convert type 'QueryExpression' to a string and no stream "
                           "operators are registered to convert it to bytes.\n"
                           "   Call qRegisterMetaTypeStreamOperators<QueryExpression>"
                           "(\"QueryExpression\")."}));
}

TEST(QueryElement, OnlyTheKnownPropertyTypesAreBuiltFromAFile)
{
    struct Case
    {
        const char *type;
        const char *format;
        const char *text;
        QVariant expected;
    };
    // The numbers are chosen to need their full type: 4000000000 is above the largest int,
    // -9000000000 needs more than 32 bits, 18446744073709551615 is the largest 64-bit unsigned
    // value, and the double needs all 17 digits. An invalid variant marks a type the reader must
    // refuse.
    const Case cases[] = {
        {"int", "", "-12", -12},
        {"uint", "", "4000000000", 4000000000u},
        {"qlonglong", "", "-9000000000", qlonglong(-9000000000)},
        {"qulonglong", "", "18446744073709551615", qulonglong(18446744073709551615ull)},
        {"double", "", "0.30000000000000004", 0.30000000000000004},
        {"bool", "", "true", true},
        {"QChar", "rawBytes", "AHg=", QChar('x')},
        {"QString", "", " padded ", " padded "},
        {"QByteArray", "", "bytes", QByteArray("bytes")},
        {"QStringList", "", "one", QStringList{"one"}},
        {"QDate", "", "2024-05-01", QDate(2024, 5, 1)},
        {"QTime", "", "10:20:30.005", QTime(10, 20, 30, 5)},
        {"QDateTime", "", "2024-05-01T15:00:00.007Z",
         QDateTime(QDate(2024, 5, 1), QTime(15, 0, 0, 7), Qt::UTC)},
        {"QColor", "", "#ff0000", QColor(255, 0, 0)},
        {"QPoint", "rawBytes", "AAAAAQAAAAI=", QPoint(1, 2)},
        {"QSize", "rawBytes", "AAAAAgAAAAM=", QSize(2, 3)},
        {"QRect", "rawBytes", "AAAAAQAAAAIAAAADAAAABA==", QRect(QPoint(1, 2), QPoint(3, 4))},
        // Names outside the list are never looked up.
        {"QVariantMap", "rawBytes", "AAAAAA==", QVariant()},
        {"QObject*", "", "0", QVariant()},
        {"Query", "rawBytes", "AAAA", QVariant()},
        {"QueryExpressionList", "", "", QVariant()},
        {"QUrl", "", "http://x/", QVariant()},
        {"", "", "x", QVariant()},
    };
    for (const Case &c : cases)
    {
        WarningCapture capture;
        // The attribute is left out altogether for a text value, not written with an empty
        // content.
        QString format = *c.format ? QStringLiteral(" format=\"%1\"").arg(c.format) : QString();
        const QueryExpression read = readExpressionText(
            QStringLiteral("<QueryExpression><type>constantValue</type>"
                           "<value type=\"%1\"%2>%3</value><allowEmpty>false</allowEmpty>"
                           "</QueryExpression>")
                .arg(c.type, format, c.text));
        EXPECT_EQ(read.value(), c.expected) << c.type;
        // Checked apart from the value, because variants of different number types can compare
        // equal: -12 as an int equals -12 as a qlonglong.
        EXPECT_EQ(read.value().metaType(), c.expected.metaType()) << c.type;
        // Holds for the refused types too, so the reader goes on to allowEmpty after it has
        // ignored a value, unlike when the value element is missing.
        EXPECT_FALSE(read.allowEmpty()) << c.type;
        // Refusing a type must give exactly one warning, and an accepted value none.
        EXPECT_EQ(capture.warnings().size(), c.expected.isValid() ? 0 : 1) << c.type;
    }
    WarningCapture capture;
    readExpressionText("<QueryExpression><type>constantValue</type>"
                       "<value type=\"QUrl\">x</value></QueryExpression>");
    EXPECT_EQ(capture.warnings(),
              QStringList({"Type 'QUrl' is not a property type of queries, in QueryExpression "
                           "of type: 'constantValue'. Ignoring its value."}));
}

TEST(QueryElement, ValuesTheirTextCannotCarryKeepTheirStreamForm)
{
    // A list's text holds one item at most, bytes are read back as UTF-8,
    // a character has no way back from text, a settings file holds no
    // control character, and its parser drops a text of blanks alone.
    struct Case
    {
        const char *what;
        QVariant value;
        // True when the element must carry the stream form, false when plain text is enough to get
        // the value back.
        bool rawBytes;
    };
    // Neighbouring rows mark where the form changes. One list item fits a text, none or two do
    // not; blanks around a letter survive, blanks alone do not; a surrogate pair can be encoded,
    // half of one can't. The bytes with a zero in the middle need their length of 3 given, or the
    // array would end at the zero.
    const Case cases[] = {
        {"no items", QStringList(), true},
        {"one item", QStringList{"a"}, false},
        {"two items", QStringList{"a", "b"}, true},
        {"three items", QStringList{"", "x y", "\u00e9"}, true},
        {"bytes that are not UTF-8", QByteArray("\xff\x00\xfe", 3), true},
        {"UTF-8 bytes", QByteArray("caf\xc3\xa9"), false},
        {"a control character", QString("a\x01b"), true},
        {"a control byte", QByteArray("\x1b[0m"), true},
        {"blanks alone", QString(" \t\n"), true},
        {"blanks around text", QString(" a\r\n"), false},
        {"an empty text", QString(""), false},
        {"a character", QChar(0x263A), true},
        {"a lone surrogate", QString(QChar(0xD800)), true},
        {"a pair", QString("\U0001F600"), false},
    };
    for (const Case &c : cases)
    {
        const Query query =
            comparison(property("p"), Query::ComparisonTypeEqualTo, constant(c.value));
        const QString element = written(query);
        // Looks for the word anywhere in the element, so no value in the table may contain
        // "rawBytes" itself.
        EXPECT_EQ(element.contains("rawBytes"), c.rawBytes)
            << c.what << ": " << element.toStdString();
        // Whichever form was chosen, the value has to come back unchanged.
        EXPECT_EQ(readQueryBack(query).rightExpression().value(), c.value) << c.what;
    }
}

// A stream states its number of strings before the strings themselves. The reader must not rely on
// that number when the bytes behind it can't hold so many, or a few bytes could ask for a huge
// allocation.
TEST(QueryElement, AStreamCountBeyondItsBytesReadsAsNoValue)
{
    struct Case
    {
        const char *what;
        const char *base64;
        QVariant expected;
    };
    // Two failures are told apart. A count that the remaining bytes can't hold gives no value at
    // all; a believable count whose string then breaks off gives an empty list. A count of zero is
    // no failure and gives an empty list too.
    const Case cases[] = {
        {"four billion strings in four bytes", "/////w==", QVariant()},
        {"two strings announced, none there", "AAAAAg==", QVariant()},
        {"one empty string", "AAAAAQAAAAA=", QStringList{""}},
        {"a null list", "AAAAAA==", QStringList()},
        {"a truncated string", "AAAAAQAAAAgAYQ==", QStringList()},
    };
    for (const Case &c : cases)
    {
        // Keeps the warnings of the broken rows out of the test output; their wording is not
        // checked here.
        WarningCapture capture;
        const QueryExpression read = readExpressionText(
            QStringLiteral("<QueryExpression><type>constantValue</type><value type=\"QStringList\""
                           " format=\"rawBytes\">%1</value></QueryExpression>")
                .arg(c.base64));
        // An invalid variant and one holding an empty list are not equal, so this comparison alone
        // separates a refused count from a truncated string.
        EXPECT_EQ(read.value(), c.expected) << c.what;
    }
}

} // namespace

} // namespace queryproperty_test

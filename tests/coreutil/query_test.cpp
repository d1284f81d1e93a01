// The query engine: pairs of values under every comparison and ordering type
// (text orders checked against python3's UTF-16 code-unit order), the any/all
// modifiers over lists, the empty right-hand text and negation, compounds,
// property readers ("*" over a QObject), variables, emptiness, the condition
// on one property, equality and the warnings of misuse.

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QTime>

#include <cmath>
#include <limits>

#include "coreutil/query.h"
#include "query_fixture.h"

namespace query_test
{

using namespace QueryTest;

namespace
{

// The tests that use this pass both values straight to evaluateValues(), so the property name and
// the constant are placeholders and no reader is needed. What counts is the comparison type and
// the case rule.
Query pairQuery(Query::ComparisonType type, Qt::CaseSensitivity rule = Qt::CaseInsensitive)
{
    Query query = comparison(property("p"), type, constant(QVariant()));
    query.setCaseSensitivity(rule);
    return query;
}

// The afternoon hour matters: the value is later than the start of its day, so the rows can tell a
// comparison by date from one by date and time.
const QDateTime mayFirstAfternoon(QDate(2024, 5, 1), QTime(15, 0));

TEST(QueryValues, PairsUnderEachComparison)
{
    // NaN is neither below, above nor equal to a number, so all four orderings must be false.
    // Deriving >= as the negation of < would turn the last of those rows true.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *what;
        Query::ComparisonType comparison;
        // Its type decides how the pair is compared. For 2 and the text 10 the right side becomes
        // an int and 2 < 10 holds, whereas as text 2 would come after 10. As a signed int
        // 4000000000 would be -294967296, and the uint row would fail.
        QVariant left;
        // When this is a date, a date-time on the left is reduced to its own date: 15:00 on 1 May
        // equals 1 May and is not less. Text that cannot be read as a time counts as -1, so 10:00
        // is greater; an invalid time on the left is likewise less than midnight.
        QVariant right;
        // Applies to equality and to begins, ends and contains. The orderings ignore it: B is 66
        // and a is 97, so B < a holds even when case is not to matter.
        Qt::CaseSensitivity rule;
        // With it set, an empty text on the right is a match for text on the left, even under
        // less-than. A number on the left gains nothing: 3 against empty text is still false.
        bool allowEmpty;
        bool expected;
    };
    const Qt::CaseSensitivity ci = Qt::CaseInsensitive;
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
    const Case cases[] = {
        {"begins, any case", Query::ComparisonTypeBeginsWith, "Alpha", "alp", ci, false, true},
        {"begins, exact case", Query::ComparisonTypeBeginsWith, "Alpha", "alp", cs, false, false},
        {"ends", Query::ComparisonTypeEndsWith, "Alpha", "PHA", ci, false, true},
        {"ends, exact case", Query::ComparisonTypeEndsWith, "Alpha", "PHA", cs, false, false},
        {"contains", Query::ComparisonTypeContains, "Alpha", "lph", ci, false, true},
        {"contains not", Query::ComparisonTypeContains, "Alpha", "x", ci, false, false},
        {"text equal, any case", Query::ComparisonTypeEqualTo, "Alpha", "alpha", ci, false, true},
        {"text equal, exact", Query::ComparisonTypeEqualTo, "Alpha", "alpha", cs, false, false},
        {"order ignores the case rule", Query::ComparisonTypeLessThan, "B", "a", ci, false, true},
        {"B after a is false", Query::ComparisonTypeGreaterThan, "B", "a", ci, false, false},
        {"text <= itself", Query::ComparisonTypeLessThanOrEqualTo, "a", "a", ci, false, true},
        {"text >= later", Query::ComparisonTypeGreaterThanOrEqualTo, "a", "b", ci, false, false},
        {"int right as int", Query::ComparisonTypeLessThan, 2, "10", ci, false, true},
        {"uint unsigned", Query::ComparisonTypeGreaterThan, 4000000000u, 1, ci, false, true},
        {"qlonglong signed", Query::ComparisonTypeLessThan, qlonglong(-5), 3, ci, false, true},
        {"qulonglong", Query::ComparisonTypeGreaterThan, qulonglong(18446744073709551615ull), 1, ci,
         false, true},
        {"double", Query::ComparisonTypeLessThan, 1.5, 2.25, ci, false, true},
        {"NaN <", Query::ComparisonTypeLessThan, nan, 1.0, ci, false, false},
        {"NaN <=", Query::ComparisonTypeLessThanOrEqualTo, nan, 1.0, ci, false, false},
        {"NaN >", Query::ComparisonTypeGreaterThan, 1.0, nan, ci, false, false},
        {"NaN >=", Query::ComparisonTypeGreaterThanOrEqualTo, nan, nan, ci, false, false},
        {"QChar by code unit", Query::ComparisonTypeLessThan, QChar('A'), QChar('a'), ci, false,
         true},
        {"QDate", Query::ComparisonTypeLessThan, QDate(2024, 5, 1), QDate(2024, 5, 2), ci, false,
         true},
        {"invalid time from text is -1", Query::ComparisonTypeGreaterThan, QTime(10, 0), "soon", ci,
         false, true},
        {"invalid left time", Query::ComparisonTypeLessThan, QTime(), QTime(0, 0), ci, false, true},
        {"QDateTime >= equal", Query::ComparisonTypeGreaterThanOrEqualTo, mayFirstAfternoon,
         mayFirstAfternoon, ci, false, true},
        {"QDateTime <= later", Query::ComparisonTypeLessThanOrEqualTo, mayFirstAfternoon,
         mayFirstAfternoon.addSecs(1), ci, false, true},
        {"date-time = its date", Query::ComparisonTypeEqualTo, mayFirstAfternoon, QDate(2024, 5, 1),
         ci, false, true},
        {"date-time < its date", Query::ComparisonTypeLessThan, mayFirstAfternoon,
         QDate(2024, 5, 1), ci, false, false},
        {"date < date-time, no reduction", Query::ComparisonTypeLessThan, QDate(2024, 5, 1),
         mayFirstAfternoon, ci, false, false},
        {"earlier date < date-time", Query::ComparisonTypeLessThan, QDate(2024, 4, 30),
         mayFirstAfternoon, ci, false, true},
        {"date = date-time", Query::ComparisonTypeEqualTo, QDate(2024, 5, 1), mayFirstAfternoon, ci,
         false, true},
        {"between is never true", Query::ComparisonTypeBetween, 1, 1, ci, false, false},
        {"null comparison", Query::ComparisonTypeNull, "a", "a", ci, false, false},
        {"matches is always true", Query::ComparisonTypeMatchesZVFileSyntax, "a", "zz", ci, false,
         true},
        {"empty text", Query::ComparisonTypeEmpty, "", "ignored", ci, false, true},
        {"not empty", Query::ComparisonTypeEmpty, "x", "", ci, false, false},
        {"empty right text matches", Query::ComparisonTypeLessThan, "x", "", ci, true, true},
        {"only when allowed", Query::ComparisonTypeEqualTo, "x", "", ci, false, false},
        {"only for text on the left", Query::ComparisonTypeEqualTo, 3, "", ci, true, false},
        {"other values by equality", Query::ComparisonTypeEqualTo, 5, 5, ci, false, true},
    };
    for (const Case &c : cases)
    {
        const Query query = pairQuery(c.comparison, c.rule);
        EXPECT_EQ(query.evaluateValues(c.left, c.right, c.allowEmpty), c.expected) << c.what;
    }
}

TEST(QueryValues, AnUnorderedTypeIsReportedAndFalse)
{
    WarningCapture capture;
    // False is also what true < false would give as numbers, so the result alone proves little;
    // the warning shows that the pair was refused.
    EXPECT_FALSE(pairQuery(Query::ComparisonTypeLessThan).evaluateValues(true, false, false));
    EXPECT_EQ(capture.stripped(), QStringList({"Type bool not supported with Query"}));
    EXPECT_TRUE(capture.warnings().value(0).startsWith("coreutil/query.cpp:"));
}

TEST(QueryValues, TextOrderIsByUtf16CodeUnits)
{
    // Code points and UTF-16 code units disagree above U+D7FF: a
    // character beyond the BMP begins with a surrogate below U+E000.
    const QStringList texts = {"a", "B", "\u00e9", "\uff21", "\U0001F600", "ab", ""};
    // Stored flat, left at 2i and right at 2i + 1, as python receives them as arguments. Seven
    // texts give 49 pairs. U+FF21 against U+1F600 is the telling one: the second starts with the
    // unit D83D, so it sorts first, although its code point is higher.
    QStringList pairs;
    for (const QString &left : texts)
        for (const QString &right : texts)
            pairs << left << right;
    QProcess python;
    // The big-endian form puts the high byte first, so comparing bytes gives the same order as
    // comparing 16-bit units; little-endian bytes would not. The script prints one 1 or 0 per
    // pair.
    python.start("python3",
                 QStringList{"-c", "import sys\n"
                                   "a = sys.argv[1:]\n"
                                   "for i in range(0, len(a), 2):\n"
                                   "    l, r = (s.encode('utf-16-be') for s in a[i:i+2])\n"
                                   "    print(int(l < r))\n"} +
                     pairs);
    // Also false when python3 cannot be started, so a machine without it fails this test rather
    // than skipping it.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Without trimmed() the final newline would add an empty answer, and the count below would be
    // 50 instead of 49.
    const QList<QByteArray> answers = python.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(answers.size(), pairs.size() / 2);
    const Query less = pairQuery(Query::ComparisonTypeLessThan, Qt::CaseInsensitive);
    for (qsizetype i = 0; i < answers.size(); ++i)
    {
        const QString &left = pairs.at(2 * i);
        const QString &right = pairs.at(2 * i + 1);
        if (right.isEmpty()) continue; // the empty-text rule decides those
        EXPECT_EQ(less.evaluateValues(left, right, false), answers.at(i) == "1")
            << left.toStdString() << " < " << right.toStdString();
    }
}

TEST(QueryValuesDeathTest, AComparisonOutsideTheTableEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The cast gives a comparison the engine does not recognize. The program ends in a child
    // process, so the tests after this one still run. The two blanks in the expected message
    // belong to it.
    const Query query = pairQuery(static_cast<Query::ComparisonType>(11));
    EXPECT_DEATH(query.evaluateValues("a", "b", false),
                 "Query::evaluateValues\\(\\) - comparison  not recognized");
}

TEST(QueryEvaluate, NullAndEmptyCompounds)
{
    TableReader reader;
    Query null;
    EXPECT_TRUE(null.isNull());
    EXPECT_TRUE(null.isEmpty());
    {
        WarningCapture capture;
        EXPECT_FALSE(null.evaluate(&reader));
        EXPECT_EQ(capture.stripped(), QStringList({"Unhandled Query type -1. Returning false."}));
    }
    // The fallback result for an unknown type is false, and it is negated like an ordinary one, so
    // the null query now evaluates to true.
    null.setNegatesResult(true);
    EXPECT_TRUE(null.evaluate(&reader)) << "its right value holds no text, so negation applies";

    // With no subqueries, And has nothing that fails and Or nothing that holds, giving true and
    // false. Both count as empty all the same, so isEmpty() says nothing about the result.
    const Query noneAnd(Query::CompoundTypeAnd, {});
    const Query noneOr(Query::CompoundTypeOr, {});
    EXPECT_TRUE(noneAnd.evaluate(&reader));
    EXPECT_FALSE(noneOr.evaluate(&reader));
    EXPECT_TRUE(noneAnd.isEmpty());
    EXPECT_TRUE(noneOr.isEmpty());

    WarningCapture capture;
    EXPECT_FALSE(Query(static_cast<Query::CompoundType>(5), {}).evaluate(&reader));
    EXPECT_EQ(capture.stripped(), QStringList({"Unhandled compoundType: 5"}));
}

TEST(QueryEvaluate, CompoundsStopAtTheFirstDecidingSubquery)
{
    const TableReader reader{{"name", "Alpha"}, {"size", 7}};
    const Query isAlpha = comparison("name", Query::ComparisonTypeEqualTo, "alpha");
    Query notSmall = comparison("size", Query::ComparisonTypeLessThan, 5);
    notSmall.setNegatesResult(true);
    const Query isBeta = comparison("name", Query::ComparisonTypeEqualTo, "beta");
    EXPECT_TRUE(Query(Query::CompoundTypeAnd, {isAlpha, notSmall}).evaluate(&reader));
    EXPECT_FALSE(Query(Query::CompoundTypeAnd, {isAlpha, isBeta}).evaluate(&reader));
    EXPECT_TRUE(Query(Query::CompoundTypeOr, {isBeta, notSmall}).evaluate(&reader));
    // A compound is negated as a whole, after its subqueries are combined: beta fails, Or gives
    // false, and the result is true.
    Query negatedOr(Query::CompoundTypeOr, {isBeta});
    negatedOr.setNegatesResult(true);
    EXPECT_TRUE(negatedOr.evaluate(&reader));
}

TEST(QueryEvaluate, TheEmptyRightTextAndNegation)
{
    const TableReader reader{{"p", "x"}};
    struct Case
    {
        bool allowEmpty;
        // Changes nothing in these rows, as the right text is empty. Without permission the
        // equality of x and empty text is false and stays false; negation would have made it true.
        bool negated;
        bool expected;
    };
    const Case cases[] = {
        {true, false, true},
        {true, true, true}, // negation is skipped for an empty right text
        {false, false, false},
        {false, true, false},
    };
    for (const Case &c : cases)
    {
        Query query = comparison(property("p"), Query::ComparisonTypeEqualTo,
                                 constant(QString(""), c.allowEmpty));
        query.setNegatesResult(c.negated);
        EXPECT_EQ(query.evaluate(&reader), c.expected) << c.allowEmpty << c.negated;
    }
    Query other = comparison("p", Query::ComparisonTypeEqualTo, "y");
    other.setNegatesResult(true);
    EXPECT_TRUE(other.evaluate(&reader));
}

TEST(QueryEvaluate, ListsAndMissingPropertiesUnderAnyAndAll)
{
    // A list is compared member by member. The 1 in mixed finds no match in b, so it is the second
    // member that makes the row true.
    const TableReader reader{{"tags", QStringList{"a", "b"}}, {"mixed", QVariantList{1, "b"}}};
    struct Case
    {
        const char *property;
        Query::ComparisonModifier modifier;
        // A missing property yields no pairs. Any needs one that matches and is false; All needs
        // none that fails and is true.
        bool expected;
    };
    const Case cases[] = {
        {"tags", Query::ComparisonModifierAny, true},
        {"tags", Query::ComparisonModifierAll, false},
        {"mixed", Query::ComparisonModifierAny, true},
        {"missing", Query::ComparisonModifierAny, false}, // no pair can be compared
        {"missing", Query::ComparisonModifierAll, true},
    };
    for (const Case &c : cases)
    {
        Query query = comparison(c.property, Query::ComparisonTypeEqualTo, "b");
        query.setComparisonModifier(c.modifier);
        EXPECT_EQ(query.evaluate(&reader), c.expected) << c.property << " " << c.modifier;
    }

    WarningCapture capture;
    // No tag equals z, so the true below comes from the fallback for an unknown modifier and not
    // from a match.
    Query odd = comparison("tags", Query::ComparisonTypeEqualTo, "z");
    odd.setComparisonModifier(static_cast<Query::ComparisonModifier>(7));
    EXPECT_TRUE(odd.evaluate(&reader));
    EXPECT_EQ(capture.stripped(),
              QStringList({"Query::evaluateWithPropertyReaderImplementation() - "
                           "comparisonModifier 7 not recognized. Returning true."}));
}

TEST(QueryEvaluate, EachRightValueHasItsOwnEmptyFlag)
{
    // An aggregate's members append one flag each, in order.
    const TableReader reader{{"p", "y"}, {"q", "x"}};
    // Here p is y. The empty text is not allowed to match, and y is not x, so nothing does. Were
    // the second member's permission applied to the first, the result would be true.
    const Query strict =
        comparison(property("p"), Query::ComparisonTypeEqualTo,
                   aggregate({constant(QString(""), false), constant(QString("x"))}));
    EXPECT_FALSE(strict.evaluate(&reader));
    const Query lenient = comparison(property("p"), Query::ComparisonTypeEqualTo,
                                     aggregate({constant(QString("x")), constant(QString(""))}));
    EXPECT_TRUE(lenient.evaluate(&reader));
    // The right side can also read the object: q is x on both sides, so the second member matches
    // although the empty text before it may not.
    const Query second = comparison(property("q"), Query::ComparisonTypeEqualTo,
                                    aggregate({constant(QString(""), false), property("q")}));
    EXPECT_TRUE(second.evaluate(&reader)) << "a property member reads the object";
}

TEST(QueryEvaluate, AValueThatCannotBecomeTheLeftTypeIsSkipped)
{
    const TableReader reader{{"when", QDate(2024, 5, 1)}};
    // A size has no conversion to a date, so that pair is left out and the equal date decides. If
    // it counted as a failed comparison, the All check further down would be false.
    Query mixed = comparison(property("when"), Query::ComparisonTypeEqualTo,
                             aggregate({constant(QSize(1, 1)), constant(QDate(2024, 5, 1))}));
    EXPECT_TRUE(mixed.evaluate(&reader));
    mixed.setComparisonModifier(Query::ComparisonModifierAll);
    EXPECT_TRUE(mixed.evaluate(&reader)) << "the size is skipped, not compared false";
}

TEST(QueryEvaluate, MisuseOfReadersIsReported)
{
    const Query query = comparison("p", Query::ComparisonTypeEqualTo, "x");
    {
        WarningCapture capture;
        EXPECT_FALSE(query.evaluate(nullptr));
        const QString text = "passed null QueryPropertyReader *. Returning invalid QVariant.";
        EXPECT_EQ(capture.stripped(), QStringList({text, text}));
    }
    // The entry under the empty name is a trap: a nameless property that was looked up all the
    // same would find x and match.
    TableReader reader{{"", "x"}};
    WarningCapture capture;
    // Built by hand because property() turns its argument into a string; the case needs an
    // expression that holds no value at all.
    const Query nameless =
        comparison(QueryExpression(QueryExpression::TypePropertyName, QVariant()),
                   Query::ComparisonTypeEqualTo, constant(QString("x")));
    EXPECT_FALSE(nameless.evaluate(&reader));
    EXPECT_EQ(capture.stripped(), QStringList({"Expression type is "
                                               "QueryExpression::TypePropertyName but "
                                               "value().toString() returns nullptr."}));
}

TEST(QueryEvaluate, EveryPropertyOfAnObjectAtOnce)
{
    QObject object;
    object.setObjectName(QStringLiteral("build-host"));
    object.setProperty("zone", QStringLiteral("alpha"));
    // The reader refers to the object and does not copy its properties, so the object must still
    // exist when the reader is asked. A null object is accepted and has no names.
    const QObjectQueryPropertyReader reader(&object);
    EXPECT_EQ(reader.propertyNames(), QList<QByteArray>({"objectName", "zone"}));
    EXPECT_TRUE(QObjectQueryPropertyReader(nullptr).propertyNames().isEmpty());
    struct Case
    {
        const char *text;
        bool expected;
    };
    // HOST is found in objectName and alp in zone, so the star covers declared and dynamic
    // properties alike. One match among them is enough.
    for (const Case &c : {Case{"HOST", true}, Case{"alp", true}, Case{"zzz", false}})
    {
        const Query query = comparison("*", Query::ComparisonTypeContains, c.text);
        EXPECT_EQ(query.evaluate(&reader), c.expected) << c.text;
    }
    object.setProperty("later", QStringLiteral("zzz"));
    EXPECT_TRUE(comparison("*", Query::ComparisonTypeContains, "zzz").evaluate(&reader))
        << "dynamic names are asked for on every call";
}

TEST(QueryVariables, RightHandVariablesTakeTheirValues)
{
    const QVariantHash variables{{"user", "bob"}};
    // The variable's name is all the right side holds. resolveVariables() returns a new query and
    // leaves this one as it is, which the unresolved check below depends on.
    const Query owner =
        comparison(property("Owner"), Query::ComparisonTypeEqualTo, variable("user"));
    const Query resolved = owner.resolveVariables(variables);
    EXPECT_EQ(resolved.rightExpression(), constant(QString("bob"), true));
    // The object has a property called user too, but the value must come from the hash, since
    // nobody would not match. Bob and bob match because a new query ignores case.
    const TableReader bob{{"Owner", "Bob"}, {"user", "nobody"}};
    EXPECT_TRUE(resolved.evaluate(&bob));
    EXPECT_FALSE(owner.evaluate(&bob)) << "unresolved, the variable is its own name";

    // The name host is not in the hash. The variable does not stay one; it becomes a constant
    // without a value that allows empty.
    const Query missing =
        comparison(property("Owner"), Query::ComparisonTypeEqualTo, variable("host"))
            .resolveVariables(variables);
    EXPECT_EQ(missing.rightExpression(), constant(QVariant(), true));
    // An empty hash differs from a hash without the name: nothing is replaced and the variable
    // stays a variable.
    EXPECT_EQ(owner.resolveVariables({}), owner);
    EXPECT_EQ(owner.resolveVariables({}).rightExpression().type(),
              QueryExpression::TypeVariableName);

    const Query leftVariable =
        comparison(variable("user"), Query::ComparisonTypeEqualTo, constant(QString("x")));
    EXPECT_EQ(leftVariable.resolveVariables(variables), leftVariable);

    // Resolving goes down into subqueries and into the members of an aggregate, here turning user
    // and 1 into bob and 1.
    const Query compound(Query::CompoundTypeAnd,
                         {owner, comparison(property("Files"), Query::ComparisonTypeEqualTo,
                                            aggregate({variable("user"), constant(1)}))});
    const Query both = compound.resolveVariables(variables);
    ASSERT_EQ(both.subQueries().size(), 2);
    EXPECT_EQ(both.subQueries().at(0).rightExpression(), constant(QString("bob")));
    EXPECT_EQ(both.subQueries().at(1).rightExpression().aggregateValues(),
              QVariantList({"bob", 1}));
}

TEST(QueryEmptiness, ExpressionsAndQueries)
{
    struct Case
    {
        const char *what;
        // A constant is empty only when it holds no value and is not allowed to be empty. One
        // without a value that is allowed counts as filled in, and so does an empty text.
        QueryExpression expression;
        bool expected;
    };
    const Case cases[] = {
        {"no value, not allowed empty", constant(QVariant(), false), true},
        {"no value, allowed empty", constant(QVariant(), true), false},
        {"an empty text is a value", constant(QString(""), false), false},
        {"nameless property", property(""), true},
        {"named property", property("x"), false},
        {"nameless variable", variable(""), true},
        {"aggregate of nothing", aggregate({}), true},
        {"aggregate of one", aggregate({constant(1)}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.expression.isEmpty(), c.expected) << c.what;

    // A comparison is empty as soon as one side is: here the nameless property, in the check after
    // it the nameless variable.
    const Query nameless = comparison(property(""), Query::ComparisonTypeEqualTo, constant(1));
    EXPECT_TRUE(nameless.isEmpty());
    EXPECT_TRUE(comparison(property("p"), Query::ComparisonTypeEqualTo, variable("")).isEmpty());
    EXPECT_TRUE(
        Query(Query::CompoundTypeOr, {nameless, Query(Query::CompoundTypeAnd, {})}).isEmpty());
    EXPECT_FALSE(
        Query(Query::CompoundTypeOr, {nameless, comparison("p", Query::ComparisonTypeEqualTo, 1)})
            .isEmpty());
}

TEST(QueryConditions, TheFirstComparisonOnThePropertyDecides)
{
    // An empty text that is allowed matches whatever the owner is, so it restricts nothing. Being
    // the first comparison on owner it settles the answer as a null query, although the second one
    // does restrict.
    const Query unrestricted =
        comparison(property("owner"), Query::ComparisonTypeEqualTo, constant(QString(""), true));
    const Query second = comparison("owner", Query::ComparisonTypeEqualTo, "x");
    const Query compound(Query::CompoundTypeAnd, {unrestricted, second});
    EXPECT_TRUE(compound.subQueryForProperty("owner").isNull());

    // The same text without permission is a real condition, so the comparison itself comes back.
    const Query strict =
        comparison(property("owner"), Query::ComparisonTypeEqualTo, constant(QString(""), false));
    EXPECT_EQ(Query(Query::CompoundTypeAnd, {strict, second}).subQueryForProperty("owner"), strict);
    const Query inner(Query::CompoundTypeOr, {second});
    EXPECT_EQ(Query(Query::CompoundTypeAnd, {inner, second}).subQueryForProperty("owner"), second)
        << "compounds among the subqueries are passed over";
    EXPECT_TRUE(compound.subQueryForProperty("Owner").isNull()) << "names match exactly";
    const Query files = comparison(property("Files"), Query::ComparisonTypeEqualTo,
                                   aggregate({constant(QString(""))}));
    EXPECT_EQ(Query(Query::CompoundTypeAnd, {files}).subQueryForProperty("Files"), files)
        << "an aggregate restricts even when its text is empty";
}

TEST(QueryStructure, SubqueriesAndTheSettersOfOtherKinds)
{
    Query compound(Query::CompoundTypeAnd, {});
    {
        WarningCapture capture;
        compound.appendSubQuery(Query());
        EXPECT_TRUE(compound.subQueries().isEmpty());
        EXPECT_TRUE(capture.warnings().isEmpty());
    }
    compound.appendSubQuery(comparison("a", Query::ComparisonTypeEqualTo, 1))
        .appendSubQuery(comparison("b", Query::ComparisonTypeEqualTo, 2));
    EXPECT_EQ(compound.subQueries().size(), 2);

    Query single = comparison("a", Query::ComparisonTypeEqualTo, 1);
    WarningCapture capture;
    // Appending to a comparison is refused outright, while the two setters after it warn but
    // store. That is why single ends with one subquery and not two.
    single.appendSubQuery(compound);
    EXPECT_TRUE(single.subQueries().isEmpty());
    single.setCompoundType(Query::CompoundTypeOr);
    single.setSubQueries({compound});
    compound.setComparison(Query::ComparisonTypeGreaterThan);
    compound.setLeftExpression(property("name"));
    compound.setRightExpression(constant(QString("r\u00e9")));
    EXPECT_EQ(capture.stripped(),
              QStringList({"Appending subquery to a query not typed as compound. Ignoring.",
                           "Setting a compound query type on a non-compound Query",
                           "Setting subqueries on a non-compound Query",
                           "Setting an comparison type '3' on a non-comparison Query",
                           "Setting a leftExpression 'name' on a non-comparison Query",
                           "Setting a rightExpression 'r\u00e9' on a non-comparison Query"}));
    // Stored all the same.
    EXPECT_EQ(single.compoundType(), Query::CompoundTypeOr);
    EXPECT_EQ(single.subQueries().size(), 1);
    EXPECT_EQ(compound.comparison(), Query::ComparisonTypeGreaterThan);
    EXPECT_EQ(compound.leftExpression(), property("name"));
}

TEST(QueryStructure, AggregatesHoldExpressionLists)
{
    {
        WarningCapture capture;
        // A plain text is no expression list, so the aggregate ends up with no members. One
        // warning covers making the expression and both reads below.
        const QueryExpression wrong(QueryExpression::TypeAggregate, QString("x"));
        EXPECT_TRUE(wrong.members().isEmpty());
        EXPECT_TRUE(wrong.isEmpty());
        EXPECT_EQ(capture.stripped(),
                  QStringList({"aggregate types must be of the valueQueryExpressionList. Ignoring "
                               "by making an empty QueryExpressionList."}));
    }
    // aggregateValues() takes constants by value and variables by name. The property and the
    // nested aggregate are left out, so four members give two values.
    const QueryExpression mixed =
        aggregate({constant(1), property("p"), variable("v"), aggregate({constant(2)})});
    EXPECT_EQ(mixed.aggregateValues(), QVariantList({1, "v"}));
    WarningCapture capture;
    EXPECT_TRUE(constant(1).aggregateValues().isEmpty());
    EXPECT_EQ(capture.stripped(),
              QStringList({"the expression must be of type QueryExpression::TypeAggregate. "
                           "Ignoring."}));
}

TEST(QueryStructure, Equality)
{
    EXPECT_NE(constant(1, true), constant(1, false));
    EXPECT_EQ(QueryExpression(QueryExpression::TypeAggregate,
                              QVariant::fromValue(QueryExpressionList{constant(1)}), true),
              QueryExpression(QueryExpression::TypeAggregate,
                              QVariant::fromValue(QueryExpressionList{constant(1)}), false))
        << "aggregates compare their members only";
    EXPECT_NE(aggregate({constant(1, true)}), aggregate({constant(1, false)}));
    EXPECT_NE(constant(QString("1")), variable("1"));

    Query a = comparison("p", Query::ComparisonTypeEqualTo, 1);
    Query b = a;
    // This setter warns on a comparison but stores the value, so a and b really differ in that
    // field and equality must be passing it over.
    b.setCompoundType(Query::CompoundTypeOr);
    EXPECT_EQ(a, b) << "a comparison ignores the compound fields";
    b.setCaseSensitivity(Qt::CaseSensitive);
    EXPECT_NE(a, b);
    b = a;
    b.setMetaData({{"label", "mine"}});
    EXPECT_NE(a, b);
    Query c(Query::CompoundTypeAnd, {a});
    Query d = c;
    d.setComparison(Query::ComparisonTypeEmpty);
    EXPECT_EQ(c, d) << "a compound ignores the comparison fields";
    d.setSubQueries({a, a});
    EXPECT_NE(c, d);
}

} // namespace

} // namespace query_test

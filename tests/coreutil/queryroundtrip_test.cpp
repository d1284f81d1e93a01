// Property test of the element form: random queries and expressions, written
// as XML text and parsed back, equal what was written, and writing what was
// read gives the same text again. The generator keeps to what the form can
// carry: no empty query or subquery, comparisons and modifiers that have a
// word, every value of a type the form reads, texts without control
// characters (XML cannot hold them) and not made of blanks alone (the
// document parser drops such text), metadata of the types a property list
// stores with doubles of six digits and opaque colours.

#include <gtest/gtest.h>

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTime>

#include <random>

#include "coreutil/queryproperty.h"
#include "query_fixture.h"

namespace queryroundtrip_test
{

using namespace QueryTest;

namespace
{

// Draws everything from one engine seeded by the test, so a seed names one random case and a
// failing one can be repeated with the same build. Another standard library may spread the
// distributions differently. Every draw moves the shared engine on, so adding or removing one
// changes all that is drawn after it.
class Generator
{
public:
    explicit Generator(unsigned seed) : random(seed) {}

    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random); }
    bool coin() { return pick(2) == 1; }

    // Joins 0 to 7 pieces, or 1 to 8 when the text must not be empty. Among the pieces are markup
    // characters, both quotes, a line break and characters outside ASCII, one of them a surrogate
    // pair in a QString.
    QString text(bool allowEmpty)
    {
        static const QStringList pieces = {"a",  "Z", "0",      " ",          "\u00e9", "<",   "&",
                                           "\"", "'", "\u4e2d", "\U0001F600", "\n",     "%40", "/"};
        QString result;
        const int length = pick(8) + (allowEmpty ? 0 : 1);
        for (int i = 0; i < length; ++i)
            result += pieces.at(pick(pieces.size()));
        // A draw of a blank and a line break becomes blank, line break, x. Leading and trailing
        // blanks of other texts stay and have to survive the trip.
        if (!result.isEmpty() && result.trimmed().isEmpty()) result += QLatin1Char('x');
        return result;
    }

    QString name() { return QStringLiteral("p%1").arg(pick(50)); }

    QVariant value()
    {
        switch (pick(18))
        {
        case 0:
            return text(true);
        case 1:
            return int(random());
        case 2:
            return uint(random());
        case 3:
            // A 32-bit draw shifted by 31 stays below 2^63, so it fits a signed 64-bit number with
            // either sign.
            return (coin() ? -1 : 1) * (qlonglong(random()) << 31);
        case 4:
            return qulonglong(random()) << 32 | random();
        case 5:
            return std::uniform_real_distribution<double>(-1e12, 1e12)(random);
        case 6:
            return coin();
        case 7:
            // Reaches from U+0021 to U+D020: above the blank, and short of the surrogates at
            // U+D800, which are no characters on their own.
            return QChar(char16_t(0x21 + pick(0xD000)));
        case 8:
            return QDate(1900 + pick(300), 1 + pick(12), 1 + pick(28));
        case 9:
            return QTime(pick(24), pick(60), pick(60), pick(1000));
        case 10:
            return QDateTime(QDate(1970 + pick(100), 1 + pick(12), 1 + pick(28)),
                             QTime(pick(24), pick(60), pick(60), pick(1000)),
                             coin() ? Qt::UTC : Qt::LocalTime);
        case 11:
        {
            QByteArray bytes;
            for (int i = pick(6); i > 0; --i)
                bytes += char(pick(256));
            return bytes;
        }
        case 12:
        {
            QStringList list;
            for (int i = pick(4); i > 0; --i)
                list += text(true);
            return list;
        }
        case 13:
            return QSize(pick(1000) - 1, pick(1000));
        case 14:
            return QPoint(pick(2000) - 1000, pick(2000));
        case 15:
            return QRect(pick(100), pick(100), pick(100), pick(100));
        case 16:
            return QColor(pick(256), pick(256), pick(256), pick(256));
        default:
            return QFont(QStringLiteral("Sans"), 6 + pick(20), 100 * (1 + pick(9)), coin());
        }
    }

    // The nesting ends because kind 3, the aggregate, can be drawn only while depth is above 0,
    // and its members get depth - 1. At depth 0, pick(3) leaves constants, property names and
    // variable names. An aggregate holds 0 to 3 members, so empty ones occur.
    QueryExpression expression(int depth, bool constantsOnly = false)
    {
        const int kind = constantsOnly ? 0 : pick(depth > 0 ? 4 : 3);
        switch (kind)
        {
        case 1:
            return QueryExpression(QueryExpression::TypePropertyName, name(), coin());
        case 2:
            return QueryExpression(QueryExpression::TypeVariableName, name(), coin());
        case 3:
        {
            QueryExpressionList members;
            for (int i = pick(4); i > 0; --i)
                members.append(expression(depth - 1));
            return QueryExpression(QueryExpression::TypeAggregate, QVariant::fromValue(members),
                                   coin());
        }
        default:
            return QueryExpression(QueryExpression::TypeConstantValue, value(), coin());
        }
    }

    QVariantHash metaData()
    {
        QVariantHash data;
        for (int i = pick(3); i > 0; --i)
        {
            QVariant entry;
            switch (pick(7))
            {
            case 0:
                entry = coin();
                break;
            case 1:
                entry = int(random());
                break;
            case 2:
                // Quarters from 0 to 999.75 are exact in binary and need at most five digits, so a
                // form that keeps six loses nothing.
                entry = pick(4000) / 4.0;
                break;
            case 3:
                entry = text(true);
                break;
            case 4:
                entry = QStringList{text(true), text(true)};
                break;
            case 5:
                entry = QDate(2000 + pick(50), 1 + pick(12), 1 + pick(28));
                break;
            default:
                entry = QColor(pick(256), pick(256), pick(256));
                break;
            }
            // insert replaces the entry of an equal key, so two draws can leave one entry.
            data.insert(text(false), entry);
        }
        return data;
    }

    // About a third of the draws above depth 0 become a compound of one to three subqueries at
    // depth - 1. The others, and all at depth 0, are comparisons, so the recursion ends and no
    // compound is left without a subquery.
    Query query(int depth)
    {
        Query result;
        if (depth > 0 && pick(3) == 0)
        {
            result = Query(coin() ? Query::CompoundTypeOr : Query::CompoundTypeAnd, {});
            for (int i = 1 + pick(3); i > 0; --i)
                result.appendSubQuery(query(depth - 1));
        }
        else
        {
            result.setType(Query::TypeComparison);
            result.setLeftExpression(
                QueryExpression(QueryExpression::TypePropertyName, name(), coin()));
            // The drawn numbers are cast straight to the enums: 0 to 10 for the comparison, 0 or 1
            // for the modifier and the case sensitivity. If the enumerators are renumbered or
            // extended, these bounds have to follow.
            result.setComparison(Query::ComparisonType(pick(11)));
            result.setComparisonModifier(Query::ComparisonModifier(pick(2)));
            result.setCaseSensitivity(Qt::CaseSensitivity(pick(2)));
            QueryExpression right = expression(2);
            // expression may return an empty one, which is fine for the expression test but not as
            // the right side here, so it is drawn again until it holds something.
            while (right.isEmpty())
                right = expression(2);
            result.setRightExpression(right);
        }
        result.setNegatesResult(coin());
        if (coin()) result.setMetaData(metaData());
        return result;
    }

private:
    std::mt19937 random;
};

QString writeText(const XMLSerializable &object)
{
    QDomDocument document;
    document.appendChild(object.toElement(document));
    return document.toString(1);
}

// The caller supplies the document because it reads the root from it again later. EXPECT is used
// since ASSERT needs a function returning void; after a parse failure the caller goes on with
// whatever root the document has.
QDomElement parseRoundTrip(QDomDocument &document, const QString &text)
{
    EXPECT_TRUE(document.setContent(text)) << text.toStdString();
    return document.documentElement();
}

TEST(QueryRoundTrip, ExpressionsReadBackAsWritten)
{
    for (unsigned seed = 1; seed <= 400; ++seed)
    {
        Generator generator(seed);
        const QueryExpression expression = generator.expression(3);
        const QString text = writeText(QueryExpressionProperty(expression));
        QDomDocument document;
        QueryExpressionProperty back;
        back.fromElement(parseRoundTrip(document, text));
        // ASSERT leaves the test at the first seed that fails, so the later seeds stay untried and
        // the message shows one case with its text.
        ASSERT_EQ(back.expression(), expression) << "seed " << seed << "\n" << text.toStdString();
        QDomDocument again;
        // The second half of the trip: what was read is written, parsed once more and compared
        // with the first parse, so both sides have gone through the same parser.
        EXPECT_EQ(canonical(parseRoundTrip(again, writeText(back))),
                  canonical(document.documentElement()))
            << "seed " << seed;
    }
}

TEST(QueryRoundTrip, QueriesReadBackAsWritten)
{
    for (unsigned seed = 1; seed <= 400; ++seed)
    {
        Generator generator(seed);
        const Query query = generator.query(3);
        ASSERT_FALSE(query.isEmpty()) << seed;
        const QString text = writeText(QueryProperty(query));
        QDomDocument document;
        QueryProperty back;
        back.fromElement(parseRoundTrip(document, text));
        ASSERT_EQ(back.query(), query) << "seed " << seed << "\n" << text.toStdString();
        QDomDocument again;
        EXPECT_EQ(canonical(parseRoundTrip(again, writeText(back))),
                  canonical(document.documentElement()))
            << "seed " << seed;
    }
}

} // namespace

} // namespace queryroundtrip_test

// Variables a server sends in pieces (client-WriteVarPartial), which none
// of the daemon's commands takes: in front of a print's file, a message of
// about a hundred bytes announcing a gibibyte, on one handle or several,
// and pieces that are within their own totals but together pass what one
// link may hold. The daemon refuses the piece past its bound
// (rpc.varpartial.maxsize) with a line naming the tunable, the link is
// dropped and the print goes again on a new one; a revision whose every
// print meets it is given up after three polls. Its peak resident size
// stays near that of a run on a sound server, and it writes nothing
// outside its own store.

#include <gtest/gtest.h>

#include <QJsonObject>

#include "hostilerun_fixture.h"

namespace hostilevariables_test
{

using namespace DaemonTest;

namespace
{

// Var-partial messages in front of the first client-OpenFile of the prints
// the rule picks (count: how many prints, 0 = every one).
QJsonObject pieces(const QString &match, qint64 size, qint64 length, int handles, int count)
{
    return QJsonObject{{"command", "print"},          {"match", match}, {"do", "varpartial"},
                       {"before", "client-OpenFile"}, {"size", size},   {"length", length},
                       {"handles", handles},          {"pieces", 2},    {"count", count}};
}

} // namespace

TEST(HostileVariables, AVariableSentInPiecesCostsALinkNotTheDaemonsMemory)
{
    const qint64 cleanPeak = cleanRunPeak();
    ASSERT_GT(cleanPeak, 0);

    const qint64 gibibyteLess16 = 1073741808;
    struct Case
    {
        const char *name;
        QJsonObject rule;
        const char *wouldHold; // in the refusal
        bool givenUp;          // b.png is given up (else every preview is stored)
    };
    const Case cases[] = {
        {"one handle announcing a gibibyte", pieces("a.png", gibibyteLess16, 16, 1, 1),
         "1073741808", false},
        {"three handles announcing a gibibyte", pieces("a.png", gibibyteLess16, 16, 3, 1),
         "1073741808", false},
        // 2.5 MiB on each of two handles, each within its 3 MiB total.
        {"handles that together pass what a link may hold",
         pieces("a.png", 3 * HostileRun::mebibyte, 5 * HostileRun::mebibyte / 2, 2, 1), "5242880",
         false},
        {"a gibibyte in front of every print of one revision",
         pieces("b.png", gibibyteLess16, 16, 1, 0), "1073741808", true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        HostileRun hostile;
        ASSERT_TRUE(hostile.isValid());
        hostile.server.addFailure(c.rule);
        qint64 peak = 0;
        const DuvadadResult result = hostile.runDaemon(&peak);
        ASSERT_EQ(result.exitCode, 0) << hostile.context(result);
        EXPECT_TRUE(hostile.server.log().contains(QLatin1String("varpartial handles")))
            << hostile.context(result);
        const QByteArray log = hostile.daemonLog();
        EXPECT_TRUE(log.contains("Data received out of boundaries.")) << hostile.context(result);
        EXPECT_TRUE(log.contains(QByteArray("would hold ") + c.wouldHold +
                                 " bytes, over the limit of 4194304 bytes "
                                 "(rpc.varpartial.maxsize)"))
            << hostile.context(result);

        const QStringList out = result.outLines();
        const QHash<QString, QString> sizes = hostile.server.thumbnailSizes();
        if (c.givenUp)
        {
            EXPECT_EQ(out.filter(QStringLiteral("Giving up on //depot/b.png#1 after 3 attempts: "
                                                "its print broke the link"))
                          .size(),
                      1)
                << hostile.context(result);
            EXPECT_FALSE(sizes.contains(QStringLiteral("//depot/b.png#1")));
            EXPECT_EQ(sizes.size(), 2) << hostile.context(result);
        }
        else
        {
            // The print went again on a new link and its preview is stored.
            EXPECT_EQ(hostile.server.commands(QStringLiteral("print")).filter("a.png").size(), 2)
                << hostile.context(result);
            EXPECT_EQ(sizes.size(), 3) << hostile.context(result);
            EXPECT_EQ(out.filter(QStringLiteral("byte thumbnail from //depot/a.png#1")).size(), 1)
                << hostile.context(result);
        }
        EXPECT_TRUE(out.contains("All changes processed.")) << hostile.context(result);
        EXPECT_EQ(hostile.server.counter(QStringLiteral("zvtd-ws")), QStringLiteral("3"));
        EXPECT_LT(peak, cleanPeak + 64 * HostileRun::mebibyte) << "clean run: " << cleanPeak;
        EXPECT_TRUE(hostile.strayFiles().isEmpty()) << hostile.strayFiles().join(' ').toStdString();
    }
}

} // namespace hostilevariables_test

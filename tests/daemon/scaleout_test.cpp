// Several daemons on one server: two real duvadad processes at the same
// time, each with its own workspace, view, counter, home and temporary
// files, over disjoint halves of one depot. Every preview is made exactly
// once, by the daemon whose view holds the file, and both counters reach
// the end; the server's log tells which workspace sent each store.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QMap>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace scaleout_test
{

using namespace DaemonTest;

namespace
{

// "path#rev" -> the workspaces that stored its "thumb", one entry per
// attrib command the server received.
QMap<QString, QStringList> storesByWorkspace(const QString &log)
{
    QMap<QString, QStringList> stores;
    for (const QString &line : log.split(QLatin1Char('\n')))
    {
        const qsizetype recv = line.indexOf(QLatin1String(" recv "));
        if (recv < 0 || !line.endsWith(QLatin1String(" func=user-attrib"))) continue;
        QString client;
        QString file;
        for (const QString &word : line.mid(recv + 6).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        {
            if (word.startsWith(QLatin1String("client="))) client = word.mid(7);
            // The file is the last positional argument, after the value.
            if (word.startsWith(QLatin1String("=//"))) file = word.mid(1);
        }
        stores[QString::fromUtf8(QByteArray::fromPercentEncoding(file.toUtf8()))] << client;
    }
    return stores;
}

} // namespace

TEST(ScaleOut, TwoDaemonsOverDisjointHalvesMakeEachPreviewOnce)
{
    EngineServer server;
    ASSERT_TRUE(server.isValid());
    const QString photo = server.image(QStringLiteral("photo.png"));
    const QString tall = server.image(QStringLiteral("tall.jpg"));
    server.setWorkspace(QStringLiteral("ws"), {QStringLiteral("//depot/a/... //ws/a/...")});
    server.setWorkspace(QStringLiteral("ws2"), {QStringLiteral("//depot/b/... //ws2/b/...")});

    // Eight changes; some touch one half only, most both.
    const int changes = 8;
    QMap<QString, QString> expected; // "path#rev" -> workspace
    for (int change = 1; change <= changes; ++change)
    {
        for (int i = 0; i < change % 3 + 1; ++i)
        {
            const QString file = QStringLiteral("//depot/a/c%1-%2.png").arg(change).arg(i);
            server.addRevision(file, photo, change);
            expected.insert(file + QStringLiteral("#1"), QStringLiteral("ws"));
        }
        for (int i = 0; i < (change + 1) % 3; ++i)
        {
            const QString file = QStringLiteral("//depot/b/c%1-%2.jpg").arg(change).arg(i);
            server.addRevision(file, tall, change);
            expected.insert(file + QStringLiteral("#1"), QStringLiteral("ws2"));
        }
    }
    // A file outside both views is no one's.
    server.addRevision(QStringLiteral("//depot/other/x.png"), photo, 3);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    DuvadadRun firstRun;
    DuvadadRun secondRun;
    ASSERT_TRUE(firstRun.isValid());
    ASSERT_TRUE(secondRun.isValid());
    ASSERT_TRUE(server.writeConfig(firstRun));
    ASSERT_TRUE(server.writeConfig(secondRun, QJsonObject(), QJsonArray(), QStringLiteral("ws2")));
    RunningDaemon first;
    RunningDaemon second;
    ASSERT_TRUE(first.start(firstRun, {"-v", "-n", "1,head"}));
    ASSERT_TRUE(second.start(secondRun, {"-v", "-n", "1,head"}));
    const DuvadadResult firstResult = first.wait();
    const DuvadadResult secondResult = second.wait();
    ASSERT_EQ(firstResult.exitCode, 0)
        << firstResult.out.constData() << firstResult.err.constData();
    ASSERT_EQ(secondResult.exitCode, 0)
        << secondResult.out.constData() << secondResult.err.constData();

    const QMap<QString, QStringList> stores = storesByWorkspace(server.log());
    EXPECT_EQ(stores.keys(), expected.keys());
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(stores.value(it.key()), QStringList{it.value()}) << it.key().toStdString();
    EXPECT_EQ(server.dump()["attribCommands"].toInt(), expected.size());
    EXPECT_EQ(server.commands(QStringLiteral("print")).size(), expected.size());

    for (const PngCheck &check : server.checkThumbnails())
    {
        SCOPED_TRACE(check.revision.toStdString());
        EXPECT_TRUE(check.error.isEmpty()) << check.error.toStdString();
        if (check.revision.startsWith(QLatin1String("//depot/a/")))
            EXPECT_EQ(QStringLiteral("%1x%2").arg(check.width).arg(check.height), "160x120");
        else
            EXPECT_EQ(QStringLiteral("%1x%2").arg(check.width).arg(check.height), "53x160");
    }
    const QString end = QString::number(changes + 1);
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws")), end);
    EXPECT_EQ(server.counter(QStringLiteral("zvtd-ws2")), end);
}

} // namespace scaleout_test

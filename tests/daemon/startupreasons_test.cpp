// The reason of a failed start check on the console, right after the
// verdict line: a service journal keeps only the console, so the server's
// or the client library's own words must be there, not only in the log.
// One case per kind of failure: a ticket missing for that user and address,
// a ticket the server refuses, an address nobody answers at, and a server
// key the trust file does not know or knows as another.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "engineserver_fixture.h"
#include "tools_fixture.h"

namespace startupreasons_test
{

using namespace DaemonTest;

namespace
{

const char ticket[] = "0123456789ABCDEF0123456789ABCDEF";

TEST(DuvadadStartupReasons, TheConsoleShowsWhyTheCheckFailed)
{
    enum Server
    {
        Plain,
        WithLogin,
        Tls,
        None
    };
    struct Case
    {
        const char *name;
        Server server;
        // The ticket file; "@" stands for the server's address.
        QByteArray tickets;
        // The trust file: none, or a fingerprint for the server's address.
        QByteArray trustedKey;
        // The lines that must follow the verdict, in order; "@" stands for
        // the server's address without its transport, "%" for the address as
        // configured, "#" for its key, "~" for the daemon's home.
        QStringList reason;
    };
    const Case cases[] = {
        {"no ticket for that user and address",
         WithLogin,
         "other:1666=bob:" + QByteArray(ticket) + "\n@=alice:" + QByteArray(ticket) + "\n",
         {},
         {"Password invalid.",
          "The ticket file ~/.zvtickets holds no ticket for user 'bob' at %; it holds one for "
          "that user at other:1666 (the address must be written as the configuration's port "
          "gives it)."}},
        {"a ticket the server refuses",
         WithLogin,
         "@=bob:FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF\n",
         {},
         {"Password invalid.",
          "The ticket file ~/.zvtickets holds a ticket for user 'bob' at %, but the server "
          "refused it (expired, or replaced by a later login): log in again."}},
        {"an address nobody answers at",
         None,
         {},
         {},
         {"Connect to server failed; check settings.connection.port in ~/thumbconfig.json.",
          "TCP connect to 127.0.0.1:1 failed.",
          "connect: 127.0.0.1:1: ECONNREFUSED, Connection refused"}},
        {"a server key the trust file does not know",
         Tls,
         {},
         {},
         {"The authenticity of '@' can't be established,",
          "this may be your first attempt to connect to this ZVPORT.",
          "The fingerprint for the key sent to your client is", "#",
          "To allow connection use the 'zv trust' command."}},
        {"a server key the trust file knows as another",
         Tls,
         {},
         "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD",
         {"******* WARNING ZVPORT IDENTIFICATION HAS CHANGED! *******",
          "It is possible that someone is intercepting your connection",
          "to the Quarnel ZVPORT '@'",
          "If this is not a scheduled key change, then you should contact",
          "your Quarnel administrator.",
          "The fingerprint for the mismatched key sent to your client is", "#",
          "To allow connection use the 'zv trust' command."}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EngineServer server;
        DuvadadRun run;
        ASSERT_TRUE(server.isValid() && run.isValid());
        QString address = QStringLiteral("127.0.0.1:1");
        if (c.server != None)
        {
            if (c.server == WithLogin)
                server.setScenario("login", QJsonObject{{"ticket", QString::fromLatin1(ticket)},
                                                        {"skip", QJsonArray{"discover", "info"}}});
            QString error;
            ASSERT_TRUE(server.start(&error, c.server == Tls)) << error.toStdString();
            address = server.address();
            ASSERT_TRUE(server.writeConfig(run));
        }
        else
        {
            ASSERT_TRUE(run.write("thumbconfig.json",
                                  R"({"settings": {"connection": {"port": "127.0.0.1:1",
                                     "user": "bob", "client": "ws"}}})"));
        }
        QByteArray tickets = c.tickets;
        tickets.replace("@", address.toUtf8());
        ASSERT_TRUE(run.write(".zvtickets", tickets));
        const QString plain = address.mid(address.indexOf(QLatin1Char(':')) + 1);
        ASSERT_TRUE(run.write(".zvtrust", c.trustedKey.isEmpty()
                                              ? QByteArray()
                                              : plain.toUtf8() + "=**++**:" + c.trustedKey + "\n"));
        const DuvadadResult result = run.run({"-n", "1"});
        EXPECT_EQ(result.exitCode, 255);
        const QStringList out = result.outLines();
        ASSERT_FALSE(out.isEmpty());
        EXPECT_EQ(
            out.first(),
            QStringLiteral("Connection check failed: port=%1, client=ws, user=bob").arg(address));
        QStringList reason = c.reason;
        for (QString &line : reason)
            line = line == QLatin1String("#") ? server.fingerprint()
                                              : line.replace(QLatin1Char('@'), plain)
                                                    .replace(QLatin1Char('%'), address)
                                                    .replace(QLatin1Char('~'), run.path());
        EXPECT_EQ(out.mid(1), reason) << result.out.constData() << result.err.constData();
    }
}

} // namespace

} // namespace startupreasons_test

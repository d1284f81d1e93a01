// Information sniffer tests: the steps that take an "info" record apart
// (one record per row, then sequences for the facts that stick or are kept),
// the process-wide per-port maps, the resets, and the server time-zone
// offset. Oracle for the offsets and the date pattern: python3 (strptime's
// %z, time.localtime().tm_gmtoff and re with re.ASCII), run under the same
// TZ as the sniffer.

#include <gtest/gtest.h>

#include <iterator>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "op/context.h"
#include "op/infosniffer.h"
#include "op/scheduler.h"
#include "op/task.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "tests/testserver/testserver.h"

namespace infosniffer_test
{

namespace
{

// A context whose scheduler is held, so announced tasks wait and the tests themselves emit what a
// server would have sent. The sniffer gets its records through the same signals as in normal use.
struct HeldContext
{
    HeldContext()
    {
        // This must come before the first task is announced, or the scheduler could start it for
        // real.
        context.scheduler()->setHeldForTesting(true);
        // The sniffer is the context's own, so the pointer is good only as long as this object
        // lives.
        info = context.infoSniffer();
    }
    // An "info" task announced through the context, as the sniffer sees it.
    Op::Task *announceInfo()
    {
        // Running the task through the context is what brings it to the sniffer's notice. A task
        // that was merely created would emit its records to nobody.
        Op::Task *task = Op::Task::create(Op::OpTypes_h::OT_Info, QString());
        context.runOperation(task);
        return task;
    }
    // Each call announces a new task, so two calls stand for two info operations and not for two
    // records of one.
    void feed(const Op::TagDict &record)
    {
        Op::Task *task = announceInfo();
        emit task->taggedData(*task, record);
    }

    Op::Context context;
    Op::InfoSniffer *info = nullptr;
};

// Runs a shell command and returns its standard output. A pipe that can't be opened gives an empty
// string, which the callers notice by the number of lines.
std::string run(const std::string &command)
{
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    // A line longer than 255 characters arrives in pieces, and appending them puts it together
    // again.
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    ::pclose(pipe);
    // Line ends at the end are cut, so splitting at the newline gives one entry per printed line,
    // with no empty one after the last.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Sets TZ for the test and puts the old value back.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *zone)
    {
        // An unset TZ and an empty one mean different things, so whether it was set is remembered
        // apart from its text. The value is copied because setenv() may invalidate the pointer.
        const char *old = std::getenv("TZ");
        hadOld = old != nullptr;
        if (old) previous = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // The destructor also runs when an assertion leaves the test early, so a later test never sees
    // this zone. The C library reads the restored value at tzset().
    ~ScopedTimeZone()
    {
        if (hadOld)
            ::setenv("TZ", previous.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool hadOld = false;
    std::string previous;
};

} // namespace

TEST(InfoSniffer, OneRecordTakenApart)
{
    // The expected facts after one record. The numbers are the sniffer's own codes, and the table
    // covers how a missing field differs from an unknown value.
    struct Case
    {
        const char *name;
        Op::TagDict record;
        int caseHandling;
        const char *services;
        int integEngine;
        int streamSpecInteg;
        int parentView;
        bool moveDisabled;
        bool sharedArchives;
    };
    // No caseHandling gives 0, exactly "sensitive" gives 2 and other text gives 1, so "Sensitive"
    // with a capital counts as 1. A missing integEngine means 3, but one that is no number means
    // 0. For parentViewDefault, eligible only is 1 and release only is 2. Move is off only for
    // "disabled", and archives are shared only for "shared".
    const Case cases[] = {
        {"empty record", {}, 0, "standard", 3, 0, 0, false, false},
        {"sensitive", {{"caseHandling", "sensitive"}}, 2, "standard", 3, 0, 0, false, false},
        {"insensitive", {{"caseHandling", "insensitive"}}, 1, "standard", 3, 0, 0, false, false},
        {"other case text", {{"caseHandling", "Sensitive"}}, 1, "standard", 3, 0, 0, false, false},
        {"edge", {{"serverServices", "edge-server"}}, 0, "edge-server", 3, 0, 0, false, false},
        {"numbers",
         {{"integEngine", "2"}, {"allowStreamSpecInteg", "1"}},
         0,
         "standard",
         2,
         1,
         0,
         false,
         false},
        {"not numbers",
         {{"integEngine", "x"}, {"allowStreamSpecInteg", "y"}},
         0,
         "standard",
         0,
         0,
         0,
         false,
         false},
        {"eligible only",
         {{"parentViewDefault", "noinheritEligibleOnly"}},
         0,
         "standard",
         3,
         0,
         1,
         false,
         false},
        {"release only",
         {{"parentViewDefault", "noinheritReleaseOnly"}},
         0,
         "standard",
         3,
         0,
         2,
         false,
         false},
        {"move and archives",
         {{"move", "disabled"}, {"lbr.replication", "shared"}},
         0,
         "standard",
         3,
         0,
         0,
         true,
         true},
        {"move enabled",
         {{"move", "enabled"}, {"lbr.replication", "readonly"}},
         0,
         "standard",
         3,
         0,
         0,
         false,
         false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        // Some facts outlast the record that brought them, so each row starts from a fresh
        // context.
        HeldContext held;
        held.feed(c.record);
        EXPECT_EQ(held.info->caseHandling(), c.caseHandling);
        EXPECT_EQ(held.info->serverServices(), QString::fromLatin1(c.services));
        EXPECT_EQ(held.context.isEdgeServer(), QString::fromLatin1(c.services) == "edge-server");
        EXPECT_EQ(held.info->integrationEngine(), c.integEngine);
        EXPECT_EQ(held.info->streamSpecIntegration(), c.streamSpecInteg);
        EXPECT_EQ(held.info->parentViewDefault(), c.parentView);
        EXPECT_EQ(held.info->isMoveDisabled(), c.moveDisabled);
        EXPECT_EQ(held.info->hasSharedArchives(), c.sharedArchives);
        // Besides the facts taken from it, the context keeps the record whole and unchanged.
        EXPECT_EQ(held.context.serverInfo(), c.record);
    }
}

TEST(InfoSniffer, FactsThatStickAndFactsEachRecordSetsAgain)
{
    HeldContext held;
    // Before any record the services are empty and stream spec integration is 1. The first record
    // that lacks these fields sets them to "standard" and 0, as the table above shows for an empty
    // record.
    EXPECT_EQ(held.info->serverServices(), QString());
    EXPECT_EQ(held.info->streamSpecIntegration(), 1);
    // ldapAuth has an empty value here and still counts: its presence sets the flag, not its text.
    held.feed({{"ldapAuth", ""},
               {"proxyVersion", "P/1"},
               {"unloadSupport", "enabled"},
               {"caseHandling", "sensitive"},
               {"integEngine", "2"},
               {"serverVersion", "V/1"},
               {"lbr.replication", "shared"},
               {"clientHost", "h1"},
               {"replica", "r"},
               {"clientAddress", "10.0.0.1"},
               {"ServerID", "id1"},
               {"ServerName", "n1"}});
    EXPECT_TRUE(held.context.isLdapAuth());
    EXPECT_TRUE(held.context.isServerCaseSensitive());
    // This record carries nothing but a new host, so every other check below tells whether a
    // missing field keeps the old fact or clears it.
    held.feed({{"clientHost", "h2"}});
    // Sticky flags stay, kept values stay, the rest is set again.
    EXPECT_TRUE(held.info->isLdapAuth());
    EXPECT_TRUE(held.info->isProxied());
    EXPECT_TRUE(held.info->isUnloadSupported());
    // Kept from the first record; a fresh sniffer would have answered 3 for a record without this
    // field.
    EXPECT_EQ(held.info->integrationEngine(), 2);
    EXPECT_EQ(held.info->serverVersion(), "V/1");
    EXPECT_TRUE(held.info->hasSharedArchives());
    // Case handling is not kept: the first record made it 2, and the second, without the field,
    // takes it back to 0.
    EXPECT_EQ(held.info->caseHandling(), 0);
    EXPECT_EQ(held.context.host(), "h2");
    EXPECT_EQ(held.info->replica(), QString());
    EXPECT_EQ(held.info->clientAddress(), QString());
    EXPECT_EQ(held.context.serverId(), QString());
    EXPECT_EQ(held.info->serverConfiguredName(), QString());
    // Without caseHandling the server protocol decides (not yet known).
    EXPECT_FALSE(held.context.isServerCaseSensitive());
}

TEST(InfoSniffer, PerPortMapsAndConfigurables)
{
    HeldContext held;
    Op::Configuration configuration;
    // The maps are keyed by the configured port, so it has to be set before the record arrives.
    // The name is used by this test alone, because the maps are shared by the whole process.
    configuration.setPort("maps:1666");
    held.context.setConfiguration(configuration);
    // The record holds the ID in both spellings, and the one with the capital S wins. Number 3 is
    // left out of the configurables on purpose.
    held.feed({{"serverID", "lower"},
               {"ServerID", "upper"},
               {"serverName", "n"},
               {"serverAddress", "a:1"},
               {"serverCluster", "c"},
               {"configurableName0", "dm.proxy.protects"},
               {"configurableValue0", "0"},
               {"configurableName1", "x"},
               {"configurableValue1", "1"},
               {"configurableName2", "x"},
               {"configurableValue2", "2"},
               {"configurableName4", "gap"},
               {"configurableValue4", "4"}});
    EXPECT_EQ(Op::InfoSniffer::serverIdForPort("maps:1666"), "upper");
    EXPECT_EQ(Op::InfoSniffer::serverNameForPort("maps:1666"), "n");
    EXPECT_EQ(Op::InfoSniffer::serverAddressForPort("maps:1666"), "a:1");
    EXPECT_EQ(Op::InfoSniffer::serverClusterForPort("maps:1666"), "c");
    // Asking for a port no record came from gives an empty string and is no error.
    EXPECT_EQ(Op::InfoSniffer::serverNameForPort("unknown:1"), QString());
    // Numbered until the first gap; a later duplicate wins.
    const QHash<QString, QString> expected{{"dm.proxy.protects", "0"}, {"x", "2"}};
    EXPECT_EQ(held.info->configurables(), expected);
}

TEST(InfoSniffer, MessagesAndNewIdentitiesReset)
{
    struct Case
    {
        const char *name;
        // Chooses the trigger: a message on the running info task, or a new configuration after
        // that task has ended.
        bool byMessage;
        const char *port;
        const char *client;
        const char *charset;
        bool expectReset;
    };
    // The last three rows compare against port "reset:1" and client "ws". A new charset alone
    // leaves the identity as it was, so the facts stay; a different client or a different port is
    // enough to clear them.
    const Case cases[] = {
        {"a message of the info operation", true, "reset:1", "ws", "", true},
        {"charset only", false, "reset:1", "ws", "utf8", false},
        {"another client", false, "reset:1", "other", "", true},
        {"another port", false, "reset:2", "ws", "", true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        HeldContext held;
        Op::Configuration first;
        first.setPort("reset:1");
        first.setClient("ws");
        held.context.setConfiguration(first);
        // The configuration is in place before the task is announced, so the facts fed next belong
        // to the first port and client.
        Op::Task *task = held.announceInfo();
        emit task->taggedData(*task, Op::TagDict{{"clientHost", "h"},
                                                 {"serverDate", "2024/03/01 10:00:00 +0530 IST"},
                                                 {"configurableName0", "a"},
                                                 {"configurableValue0", "b"}});
        // The value depends on the zone the test runs in, 19800 seconds for +0530 minus the local
        // offset, so it is read here and not written as a number.
        const int offset = held.context.serverTimeZoneOffset();
        if (c.byMessage)
        {
            Error e;
            // Msg1 takes one argument; the message serves only as an event and its text is not
            // looked at.
            e.Set(MsgFramework::Msg1) << "info";
            emit task->message(*task, Op::Message(e, true));
        }
        else
        {
            // Ended without its cancellation reaching the sniffer, which
            // would reset it as any message of an info operation does.
            QObject::disconnect(task, nullptr, held.info, nullptr);
            task->cancel();
            Op::Configuration next;
            next.setPort(QString::fromLatin1(c.port));
            next.setClient(QString::fromLatin1(c.client));
            next.setCharset(QString::fromLatin1(c.charset));
            // The sniffer learns of the new identity here, and whether it clears its facts depends
            // on what differs from the first configuration.
            held.context.setConfiguration(next);
        }
        EXPECT_EQ(held.context.serverInfo().isEmpty(), c.expectReset);
        EXPECT_EQ(held.info->configurables().isEmpty(), c.expectReset);
        // A reset brings the offset back to 0, while a kept one must be the value read before the
        // change.
        EXPECT_EQ(held.context.serverTimeZoneOffset(), c.expectReset ? 0 : offset);
        // The host is never reset.
        EXPECT_EQ(held.context.host(), "h");
    }
}

TEST(InfoSniffer, TheDatePatternAgreesWithPython)
{
    // A match needs two-digit month and day, a sign, and a blank after the offset; otherwise the
    // result is 0, as for the third row, where nothing follows +0530. With two dates in one text
    // the first counts: -0330 gives -3 * 3600 - 30 * 60 = -12600. Python gets there by cutting
    // -3.3 towards zero to -3 and giving the minutes the sign of the whole.
    const char *dates[] = {
        "2024/03/01 10:00:00 +0530 IST",
        "2024/03/01 10:00:00 -0800 PST",
        "2024/03/01 10:00:00 +0530",
        "Date: 2024/03/01 10:00:00 -0330 NST and 2024/03/01 10:00:00 +0100 CET",
        "2024/3/01 10:00:00 +0530 IST",
        "2024/03/01 10:00:00 0530 IST",
        "",
    };
    // One interpreter for the whole table: each argument gives one line.
    std::string command = "'" + testserver::Python() +
                          "' -c 'import re,sys\nfor s in sys.argv[1:]:\n"
                          " m=re.search(r\"\\d\\d\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "
                          "([-+])(\\d\\d\\d\\d) .*\", s, re.ASCII)\n"
                          " v=int(m.group(2))*(-1 if m.group(1)==\"-\" else 1) if m else 0\n"
                          " print(int(v/100)*3600+(abs(v)%100)*(1 if v>=0 else -1)*60)'";
    // The quotes keep the blanks of a date within one argument, and they make the empty date an
    // argument too, so it gets its own output line.
    for (const char *date : dates)
        command += std::string(" '") + date + "'";
    const QStringList expected = QString::fromStdString(run(command)).split('\n');
    // The count is checked before the loop indexes the answers; a failed python3 run gives too few
    // lines and stops the test here.
    ASSERT_EQ(expected.size(), static_cast<qsizetype>(std::size(dates))) << run(command);
    for (size_t i = 0; i < std::size(dates); ++i)
    {
        SCOPED_TRACE(dates[i]);
        EXPECT_EQ(Op::InfoSniffer::serverOffsetFromDate(QString::fromLatin1(dates[i])),
                  expected[static_cast<qsizetype>(i)].toInt());
    }
}

TEST(InfoSniffer, TheStoredOffsetIsServerMinusLocalUnderSeveralZones)
{
    // Three of the zones lie off the full hour, by 30 or 45 minutes, so arithmetic that handles
    // only whole hours would show.
    const char *zones[] = {"UTC", "Asia/Kolkata", "America/St_Johns", "Pacific/Chatham"};
    const char *offsets[] = {"+0530", "-0800", "+0545", "-0330", "+1245", "+0000"};
    for (const char *zone : zones)
    {
        // Sets the zone for the sniffer in this process. The command names the same zone for
        // python3, so both work out the local offset alike.
        ScopedTimeZone scoped(zone);
        // The local offset first, then each server date's, from one run.
        std::string command = std::string("TZ=") + zone + " '" + testserver::Python() +
                              "' -c 'import sys,time\nfrom datetime import datetime as d\n"
                              "print(time.localtime().tm_gmtoff)\nfor s in sys.argv[1:]:\n"
                              " print(int(d.strptime(s[:25], \"%Y/%m/%d %H:%M:%S "
                              "%z\").utcoffset().total_seconds()))'";
        // The word after the offset is there because the sniffer's pattern needs a blank and text
        // position behind it. Python reads only the first 25 characters, which end with the
        // offset: 10 for the date, 8 for the time, 5 for the offset and two blanks.
        for (const char *offset : offsets)
            command += std::string(" '2024/03/01 10:00:00 ") + offset + " ZONE'";
        const QStringList answers = QString::fromStdString(run(command)).split('\n');
        // One line more than there are offsets, as the local offset is printed first.
        ASSERT_EQ(answers.size(), static_cast<qsizetype>(std::size(offsets) + 1)) << zone;
        // This is the offset in force now, not on the date in the record, so a zone with summer
        // time gives different values over the year.
        const int local = answers.first().toInt();
        EXPECT_EQ(Op::InfoSniffer::localOffsetNow(), local) << zone;
        for (size_t i = 0; i < std::size(offsets); ++i)
        {
            SCOPED_TRACE(std::string(zone) + " " + offsets[i]);
            const int server = answers[static_cast<qsizetype>(i + 1)].toInt();
            // A new context for each offset, so a result can't be left over from the one before.
            HeldContext held;
            held.feed(
                {{"serverDate", QStringLiteral("2024/03/01 10:00:00 ") +
                                    QString::fromLatin1(offsets[i]) + QStringLiteral(" ZONE")}});
            // With +0530 the server lies at 19800 seconds: under UTC the stored value is 19800,
            // under Asia/Kolkata it is 0. A server west of the local zone gives a negative value.
            EXPECT_EQ(held.context.serverTimeZoneOffset(), server - local);
            // Every operation run afterwards carries it.
            Op::Task *task = held.announceInfo();
            // The task is only announced and not run, so the offset must be handed over by the
            // context when it takes the task.
            EXPECT_EQ(task->serverTimeZoneOffset(), server - local);
        }
    }
}

} // namespace infosniffer_test

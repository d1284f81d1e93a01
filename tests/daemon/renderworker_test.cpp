// The render workers seen from the daemon's side: ThumbRenderPool with
// real worker processes (this test program in worker mode, as the daemon
// is), the messages between them read as untrusted input, the budget
// the workers' memory shares come from, and what a render that does not
// complete leaves behind. identify judges the previews; the hostile JPEG
// comes from a python3 generator.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <optional>

#include <csignal>

#include "daemon/render/renderbudget.h"
#include "daemon/render/renderprotocol.h"
#include "daemon/render/thumbrenderpool.h"
#include "hostileimage_fixture.h"
#include "renderpool_fixture.h"
#include "support/platform/process.h"
#include "tools_fixture.h"

namespace renderworker_test
{

using namespace DaemonTest;
using ThumbRender::Result;

namespace
{

class RenderWorkerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(magick({"-size", "640x480", "gradient:red-blue", path("photo.png")}));
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QString script(const QString &name, const QByteArray &body)
    {
        const QString file = path(name);
        EXPECT_TRUE(writeScript(file, body));
        return file;
    }

    ThumbRender::Request request(const QString &file, const QString &converter = QString())
    {
        ThumbRender::Request request = previewRequest(file);
        if (!converter.isEmpty())
        {
            ThumbConversion conversion;
            conversion.parse(QJsonObject{{"extensions", QJsonArray{QFileInfo(file).suffix()}},
                                         {"execPath", converter},
                                         {"arguments", QJsonArray{"$FILEIN", "$FILEOUT"}},
                                         {"sandbox", false}});
            request.conversions << conversion;
        }
        return request;
    }

    QString identifyBytes(const QByteArray &bytes)
    {
        const QString file = path("identify-me.png");
        if (!writeFile(file, bytes)) return QString();
        return identify(file);
    }

    QTemporaryDir dir;
};

} // namespace

// A worker killed from outside in the middle of a file costs that file its
// preview, with the reason: which signal ended it, and whether that is
// one a crash raises (SIGSEGV, SIGABRT, whoever sent it) or one sent from outside
// (a kill, the kernel's out-of-memory killer), never "crashed" for both.
// What it started goes with it, a new worker takes its place and the next
// file is done.
TEST_F(RenderWorkerTest, AWorkerKilledFromOutsideCostsOneFile)
{
    const struct
    {
        const char *name;
        int signal;
        const char *reason;
    } cases[] = {
        {"SIGKILL", SIGKILL, "the reader was killed by signal 9, SIGKILL"},
        {"SIGTERM", SIGTERM, "the reader was killed by signal 15, SIGTERM"},
        // (Not SIGSEGV: the sanitizers' handler would end the worker with 1.)
        {"SIGABRT", SIGABRT, "the reader crashed with signal 6, SIGABRT"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        ThumbRenderPool pool;
        QObject receiver;
        const QString input = path("held.hold");
        ASSERT_TRUE(writeFile(input, "x"));
        QFile::remove(path("hold.pid"));
        const QString hold = script("hold.sh", "echo $$ > \"" + dir.path().toUtf8() +
                                                   "/hold.pid\"\nexec sleep 600\n");
        std::optional<Result> killed;
        pool.start(request(input, hold), &receiver, [&](const Result &r) { killed = r; });
        ASSERT_TRUE(processEventsUntil([&]() { return !readFile(path("hold.pid")).isEmpty(); }));
        const qint64 converter = readFile(path("hold.pid")).trimmed().toLongLong();
        const QList<int> before = pool.workerPids();
        ASSERT_EQ(before.size(), 1);
        ASSERT_EQ(::kill(before.first(), c.signal), 0);

        ASSERT_TRUE(processEventsUntil([&]() { return killed.has_value(); }));
        EXPECT_EQ(killed->outcome, Result::NotRendered);
        EXPECT_EQ(killed->reason, c.reason);
        EXPECT_TRUE(killed->png.isEmpty());
        EXPECT_TRUE(processEventsUntil([&]() { return !processRuns(converter); }, 10000));

        std::optional<Result> next;
        pool.start(request(path("photo.png")), &receiver, [&](const Result &r) { next = r; });
        ASSERT_TRUE(processEventsUntil([&]() { return next.has_value(); }));
        EXPECT_EQ(next->outcome, Result::Rendered);
        EXPECT_EQ(identifyBytes(next->png), "PNG 160 120");
        ASSERT_EQ(pool.workerPids().size(), 1);
        EXPECT_NE(pool.workerPids().first(), before.first());
        EXPECT_EQ(pool.activeCount(), 0);
    }
}

// However a converter's render fails to complete, nothing it wrote stays
// in the output folder beside the file: not when its output is a FIFO the
// reader waits on, nor one that takes the reader past the file's time, nor
// when the stop's wait runs out and the workers are ended, nor when the
// converter crashes halfway through its output.
TEST_F(RenderWorkerTest, NothingOfARenderThatDoesNotCompleteIsLeft)
{
    enum End
    {
        ByItsResult, // the pool gives the file its result
        ByTheStop    // the stop's wait runs out and the workers are ended
    };
    struct Case
    {
        const char *name;
        QByteArray body; // "$SCANS": a JPEG of 30,000 scans
        End end;
        const char *reason; // of the result, when it has one
    };
    const Case cases[] = {
        {"its output is a FIFO", "mkfifo \"$2\"\n", ByItsResult,
         "the converter's output is not a regular file"},
        {"reading its output runs past the time", "cp \"$SCANS\" \"$2\"\n", ByItsResult,
         "the render was stopped after 2 s"},
        {"the stop's wait runs out while its output is read", "cp \"$SCANS\" \"$2\"\n", ByTheStop,
         ""},
        {"it crashes after writing half its output",
         "head -c 300 \"$PHOTO\" > \"$2\"\nkill -SEGV $$\n", ByItsResult, "the converter crashed"},
    };
    const QString scans = path("scans.jpg");
    ASSERT_TRUE(makeManyScanJpeg(scans, 3000, 3000, 30000));
    RenderLimits limits = RenderLimits::forThisMachine();
    limits.workers = 1;
    limits.fileTimeMs = 2000;
    int row = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString folder = path(QStringLiteral("case%1").arg(++row));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString input = folder + "/in.cv";
        ASSERT_TRUE(writeFile(input, "x"));
        const QString ended = folder + "/converter.ended";
        QByteArray body = c.body + "touch \"" + ended.toUtf8() + "\"\n";
        body.replace("$SCANS", scans.toUtf8()).replace("$PHOTO", path("photo.png").toUtf8());
        const QString converter = script(QStringLiteral("case%1.sh").arg(row), body);
        ThumbRenderPool pool(limits);
        QObject receiver;
        std::optional<Result> result;
        pool.start(request(input, converter), &receiver, [&](const Result &r) { result = r; });
        if (c.end == ByItsResult)
        {
            ASSERT_TRUE(processEventsUntil([&]() { return result.has_value(); }));
            EXPECT_EQ(result->outcome, Result::NotRendered);
            EXPECT_TRUE(result->reason.startsWith(QLatin1String(c.reason)))
                << result->reason.toStdString();
        }
        else
        {
            // The converter has ended: its worker reads what it wrote.
            ASSERT_TRUE(processEventsUntil([&]() { return QFileInfo::exists(ended); }));
            EXPECT_FALSE(pool.waitForDone(500));
            pool.stopWorkers();
            processEventsUntil([&]() { return result.has_value(); }, 200);
            EXPECT_FALSE(result.has_value());
        }
        EXPECT_EQ(
            QDir(folder + "/zvthumbs")
                .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
    }
}

// Frames and payloads from a worker are checked before use: a length over
// the cap or a kind that does not exist is refused before its bytes come,
// and a result decodes only whole, with a known outcome and a PNG within
// its cap.
TEST(RenderProtocol, RepliesAreCheckedBeforeUse)
{
    const qint64 cap = 1000;
    struct FrameCase
    {
        const char *name;
        QByteArray bytes;
        RenderProtocol::FrameReader::Status status;
    };
    const FrameCase frames[] = {
        {"a whole frame", RenderProtocol::frame(RenderProtocol::Kind::Need, "abc"),
         RenderProtocol::FrameReader::Ready},
        {"a header alone", QByteArray("\0\0\0\3", 4), RenderProtocol::FrameReader::Incomplete},
        {"a cut payload", RenderProtocol::frame(RenderProtocol::Kind::Need, "abc").left(6),
         RenderProtocol::FrameReader::Incomplete},
        {"a length over the cap", QByteArray("\0\0\3\351\13", 5), RenderProtocol::FrameReader::Bad},
        {"the largest length", QByteArray("\377\377\377\377\13", 5),
         RenderProtocol::FrameReader::Bad},
        {"an unknown kind", QByteArray("\0\0\0\0\77", 5), RenderProtocol::FrameReader::Bad},
    };
    for (const FrameCase &c : frames)
    {
        SCOPED_TRACE(c.name);
        RenderProtocol::FrameReader reader(cap);
        reader.append(c.bytes.constData(), int(c.bytes.size()));
        RenderProtocol::Frame frame;
        EXPECT_EQ(reader.next(&frame), c.status);
    }

    Result good;
    good.outcome = Result::Rendered;
    good.png = QByteArray(100, 'p');
    good.reason = "why";
    good.log << ThumbRender::LogLine{1, "a line"};
    const QByteArray encoded = RenderProtocol::encodeResult(good);
    QByteArray badOutcome = encoded;
    badOutcome[3] = 9;
    struct ResultCase
    {
        const char *name;
        QByteArray payload;
        qint64 pngCap;
        bool decodes;
    };
    const ResultCase results[] = {
        {"as sent", encoded, 100, true},
        {"a PNG over its cap", encoded, 99, false},
        {"cut short", encoded.left(encoded.size() - 1), 100, false},
        {"with bytes left over", encoded + "x", 100, false},
        {"an outcome that does not exist", badOutcome, 100, false},
        {"nothing", QByteArray(), 100, false},
    };
    for (const ResultCase &c : results)
    {
        SCOPED_TRACE(c.name);
        Result decoded;
        EXPECT_EQ(RenderProtocol::decodeResult(c.payload, c.pngCap, &decoded), c.decodes);
        if (c.decodes)
        {
            EXPECT_EQ(decoded.png, good.png);
            EXPECT_EQ(decoded.reason, good.reason);
            ASSERT_EQ(decoded.log.size(), 1);
            EXPECT_EQ(decoded.log.first().text, "a line");
        }
    }
}

// Shares are granted in the order they were asked for and never past the
// total; a request larger than the total is refused at once.
TEST(RenderBudget, GrantsInTurnWithinTheTotal)
{
    struct Step
    {
        const char *what;
        int holder;
        qint64 bytes; // -1: release
        bool accepted;
        QList<int> granted; // by takeGrants after the step
    };
    const Step steps[] = {
        {"fits", 1, 60, true, {1}},
        {"waits for room", 2, 50, true, {}},
        {"a small one waits behind it", 3, 10, true, {}},
        {"more than the whole total", 4, 101, false, {}},
        {"room comes back: both in turn", 1, -1, true, {2, 3}},
        {"a holder asking again gives back its share first", 2, 80, true, {2}},
        {"the whole total", 5, 100, true, {}},
        {"released while waiting", 5, -1, true, {}},
    };
    RenderBudget budget(100);
    for (const Step &step : steps)
    {
        SCOPED_TRACE(step.what);
        if (step.bytes < 0)
            budget.release(step.holder);
        else
            EXPECT_EQ(budget.request(step.holder, step.bytes), step.accepted);
        EXPECT_EQ(budget.takeGrants(), step.granted);
        EXPECT_LE(budget.granted(), budget.total());
    }
    EXPECT_EQ(budget.granted(), 90);
}

} // namespace renderworker_test

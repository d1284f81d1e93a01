// ThumbRender: one printed file to PNG bytes, by a converter whose suffix
// matches or by the built-in readers, with every outcome the pipeline
// reports (identify judges the bytes); and the render pool, whose results
// arrive on the receiver's thread, at most its worker count at once, and
// never for a receiver that has gone.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#include "daemon/render/renderlimits.h"
#include "daemon/render/thumbrender.h"
#include "daemon/render/thumbrenderpool.h"
#include "daemon/thumbconversion.h"
#include "renderpool_fixture.h"
#include "tools_fixture.h"

namespace thumbrender_test
{

using namespace DaemonTest;
using ThumbRender::Result;

namespace
{

ThumbConversion renderConversion(const QString &extension, const QString &execPath,
                                 bool sandbox = true)
{
    QJsonObject object;
    object["sandbox"] = sandbox;
    object["extensions"] = QJsonArray{extension};
    object["execPath"] = execPath;
    object["arguments"] = QJsonArray{"$FILEIN", "$FILEOUT"};
    ThumbConversion result;
    result.parse(object);
    return result;
}

class ThumbRenderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(magick({"-size", "640x480", "gradient:red-blue", path("photo.png")}));
        ASSERT_TRUE(magick({"-size", "640x480", "xc:green", path("photo.ppm")}));
        ASSERT_TRUE(writeFile(path("letter.png"), "not an image\n"));
        // A converter that makes a 100x50 PNG whatever its input is.
        script("good.sh", "convert -size 100x50 xc:white \"$2\"\n");
        script("garbage.sh", "echo garbage > \"$2\"\n");
        script("failing.sh", "exit 4\n");
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    void script(const QString &name, const QByteArray &body)
    {
        ASSERT_TRUE(writeScript(path(name), body));
    }

    // identify's "FORMAT W H" of PNG bytes.
    QString identifyBytes(const QByteArray &bytes)
    {
        const QString file = path("identify-me");
        if (!writeFile(file, bytes)) return QString();
        const QString seen = identify(file);
        QFile::remove(file);
        return seen;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(ThumbRenderTest, OutcomesByConverterAndReaders)
{
    struct Case
    {
        const char *what;
        const char *file;
        bool printed;
        const char *converter; // script for the ppm suffix, or null
        Result::Outcome outcome;
        bool converted;
        const char *identified; // of the bytes, when rendered
    };
    const Case cases[] = {
        {"built-in readers into the box", "photo.png", true, nullptr, Result::Rendered, false,
         "PNG 160 120"},
        {"a file that is no image", "letter.png", true, nullptr, Result::NotRendered, false, ""},
        {"a failed print is not read", "photo.png", false, nullptr, Result::NotRendered, false, ""},
        {"the converter's output, unscaled", "photo.ppm", true, "good.sh", Result::Rendered, true,
         "PNG 100 50"},
        {"the converter also runs after a failed print", "photo.ppm", false, "good.sh",
         Result::Rendered, true, "PNG 100 50"},
        {"converter output that is no image", "photo.ppm", true, "garbage.sh",
         Result::ConverterOutputUnreadable, true, ""},
        {"a failing converter leaves the readers", "photo.ppm", true, "failing.sh",
         Result::Rendered, false, "PNG 160 120"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        ThumbRender::Request request;
        request.localPath = path(c.file);
        request.printed = c.printed;
        request.nativeWidth = 160;
        request.nativeHeight = 160;
        if (c.converter) request.conversions << renderConversion("ppm", path(c.converter));
        const Result result = ThumbRender::render(request);
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(result.converted, c.converted);
        EXPECT_FALSE(result.converterOutputKept);
        if (result.converted)
        {
            // In the conversion's cell, and removed with it right after use.
            EXPECT_TRUE(result.converterOutput.contains("/cell-"))
                << result.converterOutput.toStdString();
            EXPECT_TRUE(result.converterOutput.endsWith("/output.png"));
            EXPECT_FALSE(QFileInfo::exists(result.converterOutput));
        }
        if (c.outcome == Result::Rendered)
            EXPECT_EQ(identifyBytes(result.png), QString::fromLatin1(c.identified));
        else
            EXPECT_TRUE(result.png.isEmpty());
    }
}

TEST_F(ThumbRenderTest, PoolDeliversOnTheReceiversThreadWithinItsBound)
{
    ThumbRenderPool pool;
    // One worker process per core at most, and eight, fewer when the
    // memory reserves would leave less than a quarter of the budget.
    EXPECT_GE(pool.maxThreadCount(), 1);
    EXPECT_LE(pool.maxThreadCount(), qBound(1, QThread::idealThreadCount(), 8));
    const RenderLimits &limits = pool.limits();
    if (pool.maxThreadCount() > 1)
    {
        EXPECT_LE(limits.daemonReserveBytes + limits.workers * limits.workerReserveBytes,
                  limits.budgetBytes / 4 * 3);
    }

    // A converter that counts how many of its kind run at once.
    script("slow.sh", "mkdir -p \"" + dir.path().toUtf8() +
                          "/running\"\n"
                          "touch \"" +
                          dir.path().toUtf8() +
                          "/running/$$\"\n"
                          "ls \"" +
                          dir.path().toUtf8() + "/running\" | wc -l >> \"" + dir.path().toUtf8() +
                          "/counts\"\n"
                          "sleep 0.2\nrm \"" +
                          dir.path().toUtf8() +
                          "/running/$$\"\n"
                          "convert -size 10x10 xc:white \"$2\"\n");
    const int renders = 3 * pool.maxThreadCount();
    QObject receiver;
    int delivered = 0;
    bool onMainThread = true;
    for (int i = 0; i < renders; ++i)
    {
        const QString input = path(QStringLiteral("in%1.ppm").arg(i));
        ASSERT_TRUE(QFile::copy(path("photo.ppm"), input));
        ThumbRender::Request request;
        request.localPath = input;
        request.printed = true;
        request.nativeWidth = request.nativeHeight = 160;
        // It counts in the test's folder, which its sandbox would hide.
        request.conversions << renderConversion("ppm", path("slow.sh"), false);
        pool.start(request, &receiver,
                   [&](const Result &result)
                   {
                       ++delivered;
                       onMainThread = onMainThread && QThread::currentThread() == receiver.thread();
                       EXPECT_EQ(result.outcome, Result::Rendered);
                   });
    }
    EXPECT_TRUE(pool.waitForDone(120000));
    EXPECT_EQ(pool.activeCount(), 0);
    // Nothing arrives until the event loop runs.
    EXPECT_EQ(delivered, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, renders);
    EXPECT_TRUE(onMainThread);
    int most = 0;
    for (const QByteArray &line : readFile(path("counts")).split('\n'))
        if (!line.trimmed().isEmpty()) most = qMax(most, line.trimmed().toInt());
    EXPECT_GE(most, 1);
    EXPECT_LE(most, pool.maxThreadCount());
}

TEST_F(ThumbRenderTest, ChangedConversionsGoToANewWorker)
{
    // A confined worker keeps the converter host its first file started:
    // a reloaded configuration's recipe must not be run by the old one.
    script("wide.sh", "convert -size 320x80 xc:white \"$2\"\n");
    RenderLimits limits = RenderLimits::forThisMachine();
    limits.workers = 1;
    ThumbRenderPool pool(limits);
    struct Step
    {
        const char *converter;
        const char *identified;
    };
    const Step steps[] = {
        {"good.sh", "PNG 100 50"}, {"good.sh", "PNG 100 50"}, {"wide.sh", "PNG 320 80"}};
    QList<int> workers;
    for (const Step &step : steps)
    {
        SCOPED_TRACE(step.converter);
        ThumbRender::Request request = previewRequest(path("photo.ppm"));
        request.conversions << renderConversion("ppm", path(step.converter));
        QObject receiver;
        Result seen;
        bool done = false;
        pool.start(request, &receiver,
                   [&](const Result &result)
                   {
                       seen = result;
                       done = true;
                   });
        ASSERT_TRUE(processEventsUntil([&] { return done; }));
        EXPECT_TRUE(seen.converted);
        EXPECT_EQ(identifyBytes(seen.png), QString::fromLatin1(step.identified));
        workers << pool.workerPids();
    }
    ASSERT_EQ(workers.size(), 3);
    EXPECT_EQ(workers[0], workers[1]); // the same recipes: the kept worker
    EXPECT_NE(workers[1], workers[2]); // new recipes: a new worker
}

TEST_F(ThumbRenderTest, NoDeliveryToAReceiverThatHasGone)
{
    ThumbRenderPool pool;
    auto receiver = std::make_unique<QObject>();
    bool delivered = false;
    ThumbRender::Request request;
    request.localPath = path("photo.png");
    request.printed = true;
    request.nativeWidth = request.nativeHeight = 160;
    pool.start(request, receiver.get(), [&](const Result &) { delivered = true; });
    EXPECT_TRUE(pool.waitForDone(60000));
    receiver.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

} // namespace thumbrender_test

// A render worker after a file that needed a large share of the budget:
// it gives its freed heap back and stays for the next file, unless its
// resident size is still above what an idle worker is counted at. The pool
// runs real workers (this test program in worker mode, as the daemon is);
// identify judges the previews.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "daemon/render/thumbrenderpool.h"
#include "daemon/thumbutil.h"
#include "renderpool_fixture.h"
#include "support/platform/memorylimit.h"
#include "tools_fixture.h"

namespace workerreuse_test
{

using namespace DaemonTest;

TEST(WorkerReuse, AWorkerIsReplacedOnlyWhenItStaysLarge)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A palette BMP is read whole: 12 MB of indices and a 48 MB 32-bit copy,
    // more than a worker keeps without asking.
    const QString file = dir.filePath("palette.bmp");
    ASSERT_TRUE(magick(gradientFromOneColumn({"-size", "4000x3000", "gradient:red-blue", "-colors",
                                              "200", "-type", "Palette", "BMP3:" + file})));
    ASSERT_GT(ThumbUtil::decodeBytes(file, 160, 160), RenderLimits().replaceAboveBytes);
    // Under the address sanitizer freed blocks wait in a quarantine, still
    // resident: the workers keep none, so that what is left is the program's.
    const NoSanitizerQuarantine noQuarantine;

    // An idle worker's size, after a small file, on this build.
    const QString small = dir.filePath("small.png");
    ASSERT_TRUE(magick({"-size", "640x480", "gradient:red-blue", small}));
    qint64 idle = 0;
    {
        RenderLimits limits = RenderLimits::forThisMachine();
        limits.workers = 1;
        ThumbRenderPool pool(limits);
        ASSERT_EQ(renderPreview(pool, small).outcome, ThumbRender::Result::Rendered);
        ASSERT_EQ(pool.workerPids().size(), 1);
        idle = Platform::ResidentSize(pool.workerPids().first());
        ASSERT_GT(idle, 0);
    }

    struct Case
    {
        const char *name;
        qint64 idleWorkerBytes; // what an idle worker is counted at
        bool replaced;
    };
    // Well below the 60 MB the file needed: a worker that kept its decode's
    // pages would be above it.
    const Case cases[] = {
        {"back to its idle size", idle + 24 * RenderLimits::mebibyte, false},
        {"still above a bound it can never meet", 1, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        RenderLimits limits = RenderLimits::forThisMachine();
        limits.workers = 1;
        limits.workerReserveBytes = c.idleWorkerBytes;
        ThumbRenderPool pool(limits);
        QList<int> workers;
        for (int i = 0; i < 3; ++i)
        {
            const ThumbRender::Result result = renderPreview(pool, file);
            ASSERT_EQ(result.outcome, ThumbRender::Result::Rendered) << result.reason.toStdString();
            const QString png = dir.filePath("preview.png");
            ASSERT_TRUE(writeFile(png, result.png));
            EXPECT_EQ(identify(png), "PNG 160 120");
            // The worker that rendered it, if it is still there.
            const QList<int> pids = pool.workerPids();
            workers << (pids.isEmpty() ? 0 : pids.first());
        }
        if (c.replaced)
        {
            EXPECT_EQ(workers, QList<int>({0, 0, 0}));
        }
        else
        {
            EXPECT_NE(workers.first(), 0);
            EXPECT_EQ(workers, QList<int>(3, workers.first()));
        }
    }
}

} // namespace workerreuse_test

// What a render worker really holds for a large TIFF, WebP, JPEG XL, RAW,
// HEIC or AVIF:
// its peak resident size (VmHWM from /proc) after the file against its peak
// after a small one. Decoded whole, each of these would take more than a hundred
// megabytes; read strip by strip, tile by tile or scaled while it decodes,
// a few. The pool runs real workers (this test program in worker mode, as
// the daemon is); ImageMagick makes the files, identify judges the
// previews.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include "daemon/render/thumbrenderpool.h"
#include "daemon/thumbutil.h"
#include "hostileimage_fixture.h"
#include "rawsample_fixture.h"
#include "renderpool_fixture.h"
#include "tools_fixture.h"

namespace decodepeak_test
{

using namespace DaemonTest;

// Large files take a while under the sanitizers.
constexpr int renderWaitMs = 120000;

TEST(DecodePeak, LargeTiffAndWebpStaySmallInTheWorker)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Under the address sanitizer freed blocks wait in a quarantine, still
    // resident: the workers keep none.
    const NoSanitizerQuarantine noQuarantine;

    struct Case
    {
        const char *name;
        QStringList drawn; // convert's arguments; the file comes last
        const char *identified;
    };
    const Case cases[] = {
        // 192 MB decoded whole in 32 bits.
        {"strips.tif",
         {"-size", "8000x6000", "gradient:red-blue", "-compress", "lzw"},
         "PNG 160 120"},
        {"tiles.tif",
         {"-size", "8000x6000", "gradient:red-blue", "-define", "tiff:tile-geometry=512x512",
          "-compress", "zip"},
         "PNG 160 120"},
        {"cmyk16.tif",
         {"-size", "4000x3000", "gradient:orange-navy", "-colorspace", "CMYK", "-depth", "16"},
         "PNG 160 120"},
        // 96 MB decoded whole.
        {"lossy.webp",
         {"-size", "6000x4000", "gradient:red-blue", "-quality", "80"},
         "PNG 160 106"},
    };
    const QString small = dir.filePath("small.png");
    ASSERT_TRUE(magick({"-size", "640x480", "gradient:red-blue", small}));
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(c.name);
        ASSERT_TRUE(magick(gradientFromOneColumn(c.drawn + QStringList{file})));
        RenderLimits limits = RenderLimits::forThisMachine();
        limits.workers = 1;
        ThumbRenderPool pool(limits);
        ASSERT_EQ(renderPreview(pool, small, renderWaitMs).outcome, ThumbRender::Result::Rendered);
        ASSERT_EQ(pool.workerPids().size(), 1);
        const int worker = pool.workerPids().first();
        const qint64 before = peakResidentBytes(worker);
        ASSERT_GT(before, 0);
        const ThumbRender::Result result = renderPreview(pool, file, renderWaitMs);
        ASSERT_EQ(result.outcome, ThumbRender::Result::Rendered) << result.reason.toStdString();
        const QString png = file + ".png";
        ASSERT_TRUE(writeFile(png, result.png));
        EXPECT_EQ(identify(png), c.identified);
        // Still the same worker: it did not need a share that large.
        ASSERT_EQ(pool.workerPids(), QList<int>{worker});
        EXPECT_LT(peakResidentBytes(worker) - before, 24 * RenderLimits::mebibyte);
        QFile::remove(file);
    }
}

// JPEG XL and RAW files are decoded whole (libjxl 0.7 has no smaller
// decode) or at half size: what a worker holds for one is much, but never
// more than the header's estimate, which is its grant. cjxl and the DNG
// writer make the files.
TEST(DecodePeak, JxlRawHeifAndAvifStayWithinTheirHeadersEstimate)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const NoSanitizerQuarantine noQuarantine;
    // The encoders' input, in its depth and colour type but stored rather
    // than compressed (squeezing 6 megapixels of 16-bit plasma takes longer
    // than the encoding): the plasma is drawn once for all its cases.
    const auto source = [&dir](const QStringList &drawn)
    {
        const QString png = dir.filePath("source.png");
        return magick(plasmaDrawnOnce(
                   dir.path(), drawn + QStringList{"-define", "png:compression-level=0", png}))
                   ? png
                   : QString();
    };
    const auto jxl = [&source](const QStringList &drawn, const QStringList &options)
    {
        return [=](const QString &file)
        {
            const QString png = source(drawn);
            return !png.isEmpty() && runTool("cjxl", QStringList{png, file} + options) == 0;
        };
    };
    // libheif's and libavif's encoders at their fastest presets (a valid
    // file of that size is all the case needs); dav1d keeps buffers of its
    // own for each core, which the AVIF estimate counts.
    const auto encoded =
        [&source](const QStringList &drawn, const QString &program, const QStringList &options)
    {
        return [=](const QString &file)
        {
            const QString png = source(drawn);
            QStringList args = options;
            args.replaceInStrings(QStringLiteral("IN"), png);
            args.replaceInStrings(QStringLiteral("OUT"), file);
            return !png.isEmpty() && runTool(program, args) == 0;
        };
    };
    struct Case
    {
        const char *name;
        std::function<bool(const QString &)> make;
        const char *identified;
    };
    const Case cases[] = {
        {"photo.heic",
         encoded({"-size", "3000x2000", "plasma:", "-alpha", "off"}, "heif-enc",
                 {"-q", "50", "-p", "preset=ultrafast", "IN", "-o", "OUT"}),
         "PNG 160 106"},
        {"photo.avif",
         encoded({"-size", "3000x2000", "plasma:", "-alpha", "off"}, "avifenc",
                 {"-s", "10", "IN", "OUT"}),
         "PNG 160 106"},
        {"alpha.avif",
         encoded({"-size", "2000x1500", "gradient:#ff000020-#0000ffff"}, "avifenc",
                 {"-s", "10", "IN", "OUT"}),
         "PNG 160 120"},
        {"lossy.jxl", jxl({"-size", "3000x2000", "plasma:", "-alpha", "off"}, {"-d", "1"}),
         "PNG 160 106"},
        // Alpha in a lossy file is what libjxl needs most for.
        {"alpha.jxl", jxl({"-size", "2000x1500", "gradient:#ff000020-#0000ffff"}, {"-d", "1"}),
         "PNG 160 120"},
        {"lossless.jxl",
         jxl({"-size", "3000x2000", "gradient:orange-navy"}, {"-d", "0", "-e", "1"}),
         "PNG 160 106"},
        {"halfsize.dng",
         [](const QString &file)
         {
             DngSample sample;
             sample.size = QSize(3000, 2000);
             sample.preview = DngSample::Preview::None;
             return makeDng(file, sample);
         },
         "PNG 160 106"},
    };
    const QString small = dir.filePath("small.png");
    ASSERT_TRUE(magick({"-size", "640x480", "gradient:red-blue", small}));
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(c.name);
        ASSERT_TRUE(c.make(file));
        const qint64 estimate = ThumbUtil::decodeBytes(file, 160, 160);
        ASSERT_GT(estimate, 0);
        RenderLimits limits = RenderLimits::forThisMachine();
        limits.workers = 1;
        // Kept after a large share, so that its peak can be read.
        limits.replaceAboveBytes = limits.budgetBytes;
        ThumbRenderPool pool(limits);
        ASSERT_EQ(renderPreview(pool, small, renderWaitMs).outcome, ThumbRender::Result::Rendered);
        ASSERT_EQ(pool.workerPids().size(), 1);
        const int worker = pool.workerPids().first();
        const qint64 before = peakResidentBytes(worker);
        ASSERT_GT(before, 0);
        const ThumbRender::Result result = renderPreview(pool, file, renderWaitMs);
        ASSERT_EQ(result.outcome, ThumbRender::Result::Rendered) << result.reason.toStdString();
        const QString png = file + ".png";
        ASSERT_TRUE(writeFile(png, result.png));
        EXPECT_EQ(identify(png), c.identified);
        ASSERT_EQ(pool.workerPids(), QList<int>{worker});
        const qint64 grown = peakResidentBytes(worker) - before;
        EXPECT_LE(grown, estimate) << grown << " bytes beyond the estimate's " << estimate;
        QFile::remove(file);
    }
}

} // namespace decodepeak_test

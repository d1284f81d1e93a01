// The child the thumbnail benchmark runs to measure one preview in a process
// of its own, as it does the comparison tools, so wall time and peak memory
// (the child's maximum resident set) compare like with like.
//
//     thumbnail_child shrink|full|worker INPUT OUTPUT.png
//
// "shrink" is makeThumbnail in this process; "full" decodes every pixel
// before scaling; "worker" renders as the daemon does, through its render
// pool in a worker process started from this program, and writes the peak
// resident sizes of this process and the worker, summed, in KiB to
// OUTPUT.png.peak. Exit code 0 when the PNG was written.

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include <sys/resource.h>

#include <cstring>
#include <optional>

#include "daemon/renderworker.h"
#include "daemon/thumbrenderpool.h"
#include "daemon/thumbutil.h"
#include "daemon/thumbutil_p.h"

namespace
{

qint64 peakKiB(const QString &status)
{
    QFile file(status);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

int renderInWorker(int argc, char **argv, const QString &input, const QString &output)
{
    QCoreApplication application(argc, argv);
    ThumbRenderPool pool;
    ThumbRender::Request request;
    request.localPath = input;
    request.printed = true;
    request.nativeWidth = request.nativeHeight = 160;
    std::optional<ThumbRender::Result> result;
    pool.start(request, &application, [&](const ThumbRender::Result &r) { result = r; });
    QElapsedTimer clock;
    clock.start();
    while (!result && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!result || result->outcome != ThumbRender::Result::Rendered) return 1;
    // The worker may already be gone (one that decoded into a large share is
    // replaced after the file): the largest reaped child's peak is its.
    pool.stopWorkers();
    struct rusage children = {};
    getrusage(RUSAGE_CHILDREN, &children);
    const qint64 peak = peakKiB(QStringLiteral("/proc/self/status")) + children.ru_maxrss;
    QFile png(output);
    QFile peakFile(output + QStringLiteral(".peak"));
    return png.open(QIODevice::WriteOnly) && png.write(result->png) == result->png.size() &&
                   peakFile.open(QIODevice::WriteOnly) &&
                   peakFile.write(QByteArray::number(peak)) > 0
               ? 0
               : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (RenderWorker::isRequested(argc, argv)) return RenderWorker::run(argc, argv);
    if (argc != 4) return 2;
    const QString input = QString::fromLocal8Bit(argv[2]);
    QFile output(QString::fromLocal8Bit(argv[3]));
    if (std::strcmp(argv[1], "shrink") == 0)
        return ThumbUtil::makeThumbnail(input, &output, 160, 160) ? 0 : 1;
    if (std::strcmp(argv[1], "full") == 0)
    {
        const QImage image = ThumbUtil::loadScaledImage(input, 160, 160, ThumbUtil::Decode::Full);
        return !image.isNull() && output.open(QIODevice::WriteOnly) && image.save(&output, "PNG")
                   ? 0
                   : 1;
    }
    if (std::strcmp(argv[1], "worker") == 0)
        return renderInWorker(argc, argv, input, output.fileName());
    return 2;
}

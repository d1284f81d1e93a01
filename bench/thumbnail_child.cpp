// The child the thumbnail benchmark runs to measure previews in a process
// of their own, as it does the comparison tools, so wall time, CPU time and
// peak memory compare like with like.
//
//     thumbnail_child shrink|full INPUT OUTPUT.png
//     thumbnail_child worker INPUT... OUTPUT.png
//     thumbnail_child convert sandbox|plain RECIPES.json COUNT INPUT
//
// "shrink" is makeThumbnail in this process; "full" decodes every pixel
// before scaling; "worker" renders the inputs one after the other as the
// daemon does, through its render pool in worker processes started from
// this program, writes the last preview to OUTPUT.png and the peak
// resident sizes of this process and its largest worker, summed, in KiB to
// OUTPUT.png.peak; with THUMBNAIL_CHILD_UNCONFINED=1 its workers do not
// confine themselves (for the rows that weigh the confinement). "convert"
// runs the recipe of RECIPES.json for INPUT's suffix COUNT times in this
// process, in its sandbox or with "sandbox": false. Exit code 0 when every
// preview was made.

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "daemon/render/renderworker.h"
#include "daemon/render/thumbplugin.h"
#include "daemon/render/thumbrenderpool.h"
#include "daemon/thumbconversion.h"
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

int renderInWorker(int argc, char **argv, const QStringList &inputs, const QString &output)
{
    QCoreApplication application(argc, argv);
    ThumbRenderPool pool;
    std::optional<ThumbRender::Result> result;
    qint64 workerPeak = 0;
    for (const QString &input : inputs)
    {
        ThumbRender::Request request;
        request.localPath = input;
        request.printed = true;
        request.nativeWidth = request.nativeHeight = 160;
        result.reset();
        // Sleeps in the event loop until the result comes (or the limit).
        QEventLoop loop;
        pool.start(request, &application,
                   [&](const ThumbRender::Result &r)
                   {
                       result = r;
                       loop.quit();
                   });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        if (!result) loop.exec();
        if (!result || result->outcome != ThumbRender::Result::Rendered) return 1;
        for (int pid : pool.workerPids())
            workerPeak = qMax(workerPeak, peakKiB(QStringLiteral("/proc/%1/status").arg(pid)));
    }
    // A worker replaced after a file is gone: the largest reaped worker's
    // peak stands for it.
    pool.stopWorkers();
    struct rusage children = {};
    getrusage(RUSAGE_CHILDREN, &children);
    workerPeak = qMax<qint64>(workerPeak, children.ru_maxrss);
    const qint64 peak = peakKiB(QStringLiteral("/proc/self/status")) + workerPeak;
    QFile png(output);
    QFile peakFile(output + QStringLiteral(".peak"));
    return png.open(QIODevice::WriteOnly) && png.write(result->png) == result->png.size() &&
                   peakFile.open(QIODevice::WriteOnly) &&
                   peakFile.write(QByteArray::number(peak)) > 0
               ? 0
               : 1;
}

// COUNT conversions of input by the recipe for its suffix.
int convertTimes(bool sandboxed, const QString &recipes, int count, const QString &input)
{
    QFile file(recipes);
    if (!file.open(QIODevice::ReadOnly)) return 1;
    const QString suffix = QFileInfo(input).suffix();
    for (const QJsonValue &value :
         QJsonDocument::fromJson(file.readAll()).object().value("conversions").toArray())
    {
        QJsonObject object = value.toObject();
        if (!object.value("extensions").toArray().contains(suffix)) continue;
        object["sandbox"] = sandboxed;
        ThumbConversion conversion;
        conversion.parse(object);
        ThumbPlugin plugin({conversion}, false);
        plugin.setLogSink([](int, const QString &) {});
        for (int i = 0; i < count; ++i)
            if (!plugin.convert(input)) return 1;
        return 0;
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (RenderWorker::isRequested(argc, argv))
        return RenderWorker::run(argc, argv, qgetenv("THUMBNAIL_CHILD_UNCONFINED") != "1");
    if (argc == 6 && std::strcmp(argv[1], "convert") == 0)
    {
        QCoreApplication application(argc, argv);
        return convertTimes(std::strcmp(argv[2], "sandbox") == 0, QString::fromLocal8Bit(argv[3]),
                            std::atoi(argv[4]), QString::fromLocal8Bit(argv[5]));
    }
    if (argc < 4) return 2;
    if (std::strcmp(argv[1], "worker") == 0)
    {
        QStringList inputs;
        for (int i = 2; i < argc - 1; ++i)
            inputs << QString::fromLocal8Bit(argv[i]);
        return renderInWorker(argc, argv, inputs, QString::fromLocal8Bit(argv[argc - 1]));
    }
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
    return 2;
}

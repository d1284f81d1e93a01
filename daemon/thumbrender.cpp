// ThumbRender and ThumbRenderPool (see thumbrender.h). A render does the
// file work of the pipeline, the converter's run included, so the main
// thread keeps turning its event loop (the watchdog, the poll timer and the
// agents' signals) while a converter works; one ThumbPlugin per render, as
// each remembers the output file of its own run.

#include "daemon/thumbrender.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QRunnable>
#include <QThread>

#include "daemon/thumbplugin.h"
#include "daemon/thumbutil.h"

namespace ThumbRender
{

namespace
{

bool writePng(const QImage &image, QByteArray *bytes)
{
    QBuffer buffer(bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return false;
    const bool written = image.save(&buffer, "PNG");
    buffer.close();
    return written;
}

} // namespace

Result render(const Request &request)
{
    Result result;
    ThumbPlugin plugin(request.conversions, false);
    // The converter is tried whatever the print's outcome: it alone decides
    // what a file of its suffixes yields.
    if (plugin.convert(request.localPath))
    {
        result.converted = true;
        result.converterOutput = plugin.outputFile();
        QImageReader reader(result.converterOutput);
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (image.isNull())
            result.outcome = Result::ConverterOutputUnreadable;
        else if (writePng(image, &result.png))
            result.outcome = Result::Rendered;
        else
        {
            result.png.clear();
            result.outcome = Result::PngEncodingFailed;
        }
        if (QFileInfo::exists(result.converterOutput) && !QFile::remove(result.converterOutput))
            result.converterOutputKept = true;
        return result;
    }
    if (request.printed)
    {
        QBuffer buffer(&result.png);
        if (ThumbUtil::makeThumbnail(request.localPath, &buffer, request.nativeWidth,
                                     request.nativeHeight))
        {
            result.outcome = Result::Rendered;
            return result;
        }
    }
    result.png.clear();
    result.outcome = Result::NotRendered;
    return result;
}

} // namespace ThumbRender

namespace
{

class RenderRunnable : public QRunnable
{
public:
    RenderRunnable(ThumbRenderPool *pool, std::atomic<int> *running,
                   const ThumbRender::Request &request, QObject *context,
                   ThumbRenderPool::Receiver receiver)
        : pool(pool), running(running), request(request), context(context),
          receiver(std::move(receiver))
    {
    }

    void run() override
    {
        const ThumbRender::Result result = ThumbRender::render(request);
        // Queued to the pool object: dropped by the event loop when the
        // pool has gone, and the receiver is skipped when its context has.
        QPointer<QObject> target = context;
        ThumbRenderPool *owner = pool;
        ThumbRenderPool::Receiver deliver = std::move(receiver);
        QMetaObject::invokeMethod(
            owner,
            [owner, target, deliver, result]()
            {
                emit owner->renderEnded();
                if (target) deliver(result);
            },
            Qt::QueuedConnection);
        running->fetch_sub(1);
    }

private:
    ThumbRenderPool *pool;
    std::atomic<int> *running;
    ThumbRender::Request request;
    QPointer<QObject> context;
    ThumbRenderPool::Receiver receiver;
};

} // namespace

ThumbRenderPool::ThumbRenderPool(QObject *parent) : QObject(parent)
{
    pool.setMaxThreadCount(qMax(1, QThread::idealThreadCount()));
}

ThumbRenderPool::~ThumbRenderPool()
{
    pool.clear();
    pool.waitForDone();
}

void ThumbRenderPool::start(const ThumbRender::Request &request, QObject *context,
                            Receiver receiver)
{
    running.fetch_add(1);
    pool.start(new RenderRunnable(this, &running, request, context, std::move(receiver)));
}

bool ThumbRenderPool::waitForDone(int timeoutMs)
{
    return pool.waitForDone(timeoutMs);
}

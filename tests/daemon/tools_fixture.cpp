// The tool runner of the daemon tests (see tools_fixture.h).

#include "tools_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cmath>

namespace DaemonTest
{

int runTool(const QString &program, const QStringList &args, QByteArray *out, QByteArray *err)
{
    QProcess process;
    process.start(program, args);
    process.closeWriteChannel();
    if (!process.waitForStarted(60000) || !process.waitForFinished(60000))
    {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (out) *out = process.readAllStandardOutput();
    if (err) *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool magick(const QStringList &args)
{
    return runTool("convert", args) == 0;
}

QString identify(const QString &path)
{
    QByteArray out;
    if (runTool("identify", {"-format", "%m %w %h", path}, &out) != 0) return QString();
    return QString::fromUtf8(out).trimmed();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition())
    {
        if (deadline.hasExpired()) return false;
        QThread::msleep(20);
    }
    return true;
}

Rgba readRgba(const QString &file)
{
    Rgba image;
    QByteArray size;
    if (runTool("identify", {"-format", "%w %h", file}, &size) != 0) return image;
    const QList<QByteArray> sides = size.trimmed().split(' ');
    if (sides.size() != 2) return image;
    QByteArray pixels;
    if (runTool("convert", {file, "-depth", "8", "rgba:-"}, &pixels) != 0) return image;
    image.width = sides[0].toInt();
    image.height = sides[1].toInt();
    image.pixels = pixels;
    return image;
}

double rmse(const Rgba &a, const Rgba &b)
{
    const qsizetype count = qsizetype(a.width) * a.height;
    if (count == 0 || a.pixels.size() != count * 4 || b.pixels.size() != count * 4) return 1;
    const auto *p = reinterpret_cast<const uchar *>(a.pixels.constData());
    const auto *q = reinterpret_cast<const uchar *>(b.pixels.constData());
    double sum = 0;
    for (qsizetype i = 0; i < count * 4; i += 4)
    {
        const double alphaP = p[i + 3] / 255.0, alphaQ = q[i + 3] / 255.0;
        for (int c = 0; c < 3; ++c)
        {
            const double d = (p[i + c] * alphaP - q[i + c] * alphaQ) / 255.0;
            sum += d * d;
        }
        sum += (alphaP - alphaQ) * (alphaP - alphaQ);
    }
    return std::sqrt(sum / double(count * 4));
}

} // namespace DaemonTest

// The tool runner of the daemon tests (see tools_fixture.h).

#include "tools_fixture.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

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

} // namespace DaemonTest

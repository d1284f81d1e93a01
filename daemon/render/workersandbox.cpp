// WorkerSandbox (see workersandbox.h).

#include "daemon/render/workersandbox.h"

#include <QFile>

#include <string>
#include <vector>

#include "daemon/readers/readermodule.h"
#include "daemon/render/renderprotocol.h"
#include "support/platform/ids.h"
#include "support/platform/process.h"
#include "support/platform/syscallfilter.h"

namespace WorkerSandbox
{

namespace
{

int reportTo = -1;

// In the SIGSYS handler: one write of a whole frame, which a pipe keeps
// in one piece.
void ReportForbiddenCall(const char *name)
{
    char frame[64];
    size_t length = 0;
    while (name[length] && length < sizeof frame - RenderProtocol::headerBytes)
        ++length;
    frame[0] = frame[1] = frame[2] = 0;
    frame[3] = char(length);
    frame[4] = char(RenderProtocol::Kind::Forbidden);
    for (size_t i = 0; i < length; ++i)
        frame[RenderProtocol::headerBytes + i] = name[i];
    if (reportTo >= 0)
        Platform::WriteDescriptor(reportTo, frame, int(RenderProtocol::headerBytes + length));
}

} // namespace

QStringList readableRoots(const QString &inputCell)
{
    return {
        // The system: libraries, the framework's plugins, fonts, data.
        QStringLiteral("/usr"),
        // The fonts' configuration and cache, the loader's cache, the time
        // zone.
        QStringLiteral("/etc/fonts"),
        QStringLiteral("/etc/ld.so.cache"),
        QStringLiteral("/etc/localtime"),
        QStringLiteral("/var/cache/fontconfig"),
        // Its own /proc entry (its memory map and size), nobody else's.
        QStringLiteral("/proc/self"),
        QStringLiteral("/dev/null"),
        QStringLiteral("/dev/urandom"),
        // The reader modules, loaded on first use (after the worker is
        // confined), from where the readers look for them.
        Readers::readerModuleDirectory(),
        inputCell,
    };
}

bool confine(const QString &inputCell, int reportFd, QString *why, QString *note)
{
    std::vector<QByteArray> roots;
    for (const QString &root : readableRoots(inputCell))
        roots.push_back(QFile::encodeName(root));
    std::vector<const char *> pointers;
    for (const QByteArray &root : roots)
        pointers.push_back(root.constData());
    std::string failure;
    if (Platform::RestrictReadsTo(pointers.data(), int(pointers.size()), &failure) != 0)
        *note = QStringLiteral("the render worker's reads are not bounded: ") +
                QString::fromStdString(failure);
    reportTo = reportFd;
    if (Platform::InstallSyscallFilter(Platform::ProcessId(), ReportForbiddenCall, &failure) != 0)
    {
        *why = QString::fromStdString(failure);
        return false;
    }
    return true;
}

QString forbiddenCallReason(int exitCode, const QByteArray &callName)
{
    if (exitCode != Platform::forbiddenCallExitCode) return QString();
    // Told by the worker: only a call's name is shown.
    QString name;
    for (const char c : callName.left(40))
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == ' ')
            name += QLatin1Char(c);
    if (name.isEmpty()) name = QStringLiteral("an unknown one");
    return QStringLiteral("the reader was stopped: it tried a forbidden system call, %1").arg(name);
}

} // namespace WorkerSandbox

// WorkerSandbox (see workersandbox.h).

#include "daemon/render/workersandbox.h"

#include <QFile>

#include <string>
#include <vector>

#include "daemon/readers/readermodule.h"
#include "support/platform/ids.h"
#include "support/platform/syscallfilter.h"

namespace WorkerSandbox
{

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

bool confine(const QString &inputCell, QString *why, QString *note)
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
    if (Platform::InstallSyscallFilter(Platform::ProcessId(), &failure) != 0)
    {
        *why = QString::fromStdString(failure);
        return false;
    }
    return true;
}

QString forbiddenCallReason(int exitCode)
{
    const char *name = Platform::ForbiddenCallName(exitCode);
    if (!name) return QString();
    return QStringLiteral("the reader was stopped: it tried a forbidden system call, %1")
        .arg(QLatin1String(name));
}

} // namespace WorkerSandbox

// The converter sandbox (see convertersandbox.h). The top-level links of a
// merged /usr (/bin, /lib, ...) are made again as links inside, and real
// folders there are bound read-only; of /etc only what the shipped recipes'
// programs read is bound, each only if it exists.

#include "daemon/render/convertersandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace ConverterSandbox
{

namespace
{

// A trial that takes longer than this has failed.
constexpr int trialWaitMs = 10000;

// The top-level folders programs are loaded from besides /usr.
const char *const systemFolders[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

// What of /etc the converters need: the loader's cache and configuration,
// the alternatives (/usr/bin/convert is one), the fonts, the tools' own
// policies, the time zone.
const char *const configFiles[] = {"/etc/ld.so.cache",   "/etc/ld.so.conf",  "/etc/ld.so.conf.d",
                                   "/etc/alternatives",  "/etc/fonts",       "/etc/ImageMagick-6",
                                   "/etc/ImageMagick-7", "/etc/ghostscript", "/etc/localtime"};

QString firstLineOf(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n'))
        if (!line.trimmed().isEmpty()) return QString::fromLocal8Bit(line.trimmed()).left(200);
    return QString();
}

Trial runTrial()
{
    Trial outcome;
    const QString program = programPath();
    if (!QFileInfo(program).isExecutable())
    {
        outcome.reason = QStringLiteral("%1 is not installed").arg(program);
        return outcome;
    }
    QProcess process;
    process.setProgram(program);
    const QString trialProgram = QStringLiteral("/usr/bin/true");
    process.setArguments(arguments(QString(), trialProgram) << trialProgram);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForStarted(trialWaitMs))
    {
        outcome.reason = process.errorString();
        return outcome;
    }
    if (!process.waitForFinished(trialWaitMs))
    {
        process.kill();
        process.waitForFinished(trialWaitMs);
        outcome.reason = QStringLiteral("bwrap did not end within %1 s").arg(trialWaitMs / 1000);
        return outcome;
    }
    outcome.works = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!outcome.works)
    {
        outcome.reason = firstLineOf(process.readAllStandardError());
        if (outcome.reason.isEmpty())
            outcome.reason = QStringLiteral("bwrap exited with code %1").arg(process.exitCode());
    }
    return outcome;
}

} // namespace

QString insideCell()
{
    return QStringLiteral("/tmp");
}

QString programPath()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("bwrap"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/bwrap") : found;
}

QStringList arguments(const QString &cellPath, const QString &program)
{
    QStringList words{QStringLiteral("--unshare-all"), QStringLiteral("--die-with-parent"),
                      QStringLiteral("--new-session"), QStringLiteral("--cap-drop"),
                      QStringLiteral("ALL"),           QStringLiteral("--ro-bind"),
                      QStringLiteral("/usr"),          QStringLiteral("/usr")};
    for (const char *folder : systemFolders)
    {
        const QString path = QString::fromLatin1(folder);
        const QFileInfo info(path);
        if (info.isSymLink())
            words << QStringLiteral("--symlink") << info.symLinkTarget() << path;
        else if (info.isDir())
            words << QStringLiteral("--ro-bind") << path << path;
    }
    for (const char *file : configFiles)
        words << QStringLiteral("--ro-bind-try") << QString::fromLatin1(file)
              << QString::fromLatin1(file);
    words << QStringLiteral("--proc") << QStringLiteral("/proc") << QStringLiteral("--dev")
          << QStringLiteral("/dev");
    if (cellPath.isEmpty())
        words << QStringLiteral("--tmpfs") << insideCell();
    else
        words << QStringLiteral("--bind") << cellPath << insideCell();
    // A converter of the administrator's own, outside /usr, is seen where
    // it is, read-only; bound after the cell, so that one under /tmp is
    // not hidden by it.
    const QFileInfo own(program);
    if (own.isAbsolute() && own.exists() &&
        !own.canonicalFilePath().startsWith(QLatin1String("/usr/")))
        words << QStringLiteral("--ro-bind") << own.absoluteFilePath() << own.absoluteFilePath();
    words << QStringLiteral("--chdir") << insideCell() << QStringLiteral("--");
    return words;
}

const Trial &trial()
{
    static const Trial outcome = runTrial();
    return outcome;
}

QString mendText()
{
    return QStringLiteral("install bubblewrap, and let the daemon's user make user namespaces "
                          "(sysctl kernel.unprivileged_userns_clone=1 and user.max_user_namespaces "
                          "above 0; the unit must not set RestrictNamespaces or "
                          "PrivateUsers), or give the conversion \"sandbox\": false");
}

} // namespace ConverterSandbox

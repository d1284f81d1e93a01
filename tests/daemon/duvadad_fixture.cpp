// DuvadadRun (see duvadad_fixture.h). The child inherits the sanitizer
// settings of the test run, so a leak or fault in the program fails the
// test through its exit code.

#include "duvadad_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace DaemonTest
{

DuvadadRun::DuvadadRun() : m_environment(QProcessEnvironment::systemEnvironment())
{
    // The user's client settings must not leak into the child.
    const QStringList names = m_environment.keys();
    for (const QString &name : names)
        if (name.startsWith(QLatin1String("ZV"))) m_environment.remove(name);
    m_environment.insert(QStringLiteral("HOME"), m_directory.path());
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_directory.filePath("config"));
    m_environment.insert(QStringLiteral("ZVTEST_REGISTRY_PATH_T4_TEST"),
                         m_directory.filePath("registry"));
    m_environment.insert(QStringLiteral("ZVENVIRO"), m_directory.filePath("no-enviro"));
    m_environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The temporary file store inside the folder: a child that is killed
    // leaves nothing behind in the machine's own.
    QDir().mkpath(m_directory.filePath("tmp"));
    m_environment.insert(QStringLiteral("TMPDIR"), m_directory.filePath("tmp"));
}

QStringList DuvadadResult::outLines() const
{
    return QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool DuvadadRun::write(const QString &name, const QByteArray &bytes) const
{
    const QString target = m_directory.filePath(name);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    // A ticket file as the README asks for it: one that others may read is
    // warned about on the console.
    return QFileInfo(target).fileName() != QLatin1String(".zvtickets") ||
           file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

void DuvadadRun::setEnvironment(const QString &name, const QString &value)
{
    if (value.isEmpty())
        m_environment.remove(name);
    else
        m_environment.insert(name, value);
}

void DuvadadRun::prepare(QProcess &process, const QStringList &arguments) const
{
    process.setProgram(m_program.isEmpty() ? QStringLiteral(DUVADAD_BINARY) : m_program);
    process.setArguments(arguments);
    process.setWorkingDirectory(m_directory.path());
    process.setProcessEnvironment(m_environment);
    process.setStandardInputFile(QProcess::nullDevice());
}

DuvadadResult DuvadadRun::run(const QStringList &arguments) const
{
    DuvadadResult result;
    QProcess process;
    prepare(process, arguments);
    process.start();
    if (!process.waitForStarted(60000)) return result;
    if (!process.waitForFinished(120000))
    {
        process.kill();
        process.waitForFinished(10000);
        return result;
    }
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit) result.exitCode = process.exitCode();
    return result;
}

} // namespace DaemonTest

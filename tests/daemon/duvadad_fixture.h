// Runs the real duvadad program as a child for the start-up tests: in a
// fresh temporary working directory that is also its home (so the settings
// folder is $HOME/.duvadad there) and holds its temporary file store
// ("tmp"), with the client environment emptied of the user's own settings,
// the registry store pointed into the folder, and bounded waits.

#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QProcess;

namespace DaemonTest
{

struct DuvadadResult
{
    int exitCode = -1000; // -1000: did not start or end in time, or crashed
    QByteArray out;
    QByteArray err;

    // The lines of out, empty ones left out.
    QStringList outLines() const;
};

class DuvadadRun
{
public:
    DuvadadRun();

    bool isValid() const { return m_directory.isValid(); }
    // The working and home directory of the child.
    QString path() const { return m_directory.path(); }
    QString filePath(const QString &name) const { return m_directory.filePath(name); }

    // Writes a file below path(); true on success. A ".zvtickets" is made
    // readable by its owner only, as a ticket file should be.
    bool write(const QString &name, const QByteArray &bytes) const;

    // Sets (or with an empty value removes) a variable of the child.
    void setEnvironment(const QString &name, const QString &value);
    // Runs this program in place of the one just built (a packaged copy).
    void setProgram(const QString &path) { m_program = path; }

    // Runs duvadad with the arguments; waits at most two minutes.
    DuvadadResult run(const QStringList &arguments) const;
    // Sets the process up to run duvadad with the arguments, as run() does.
    void prepare(QProcess &process, const QStringList &arguments) const;

private:
    QTemporaryDir m_directory;
    QProcessEnvironment m_environment;
    QString m_program;
};

} // namespace DaemonTest

// External conversion (see thumbplugin.h). The converter is an
// administrator's program: it gets an argument vector through QProcess and
// never a shell, so a file name with blanks, quotes or ";" is one argument
// and nothing more. A conversion counts only when the program ended in time
// with exit code 0; otherwise whatever it left at the output path is removed
// so that no half-written or stale file is taken for its result.

#include "daemon/thumbplugin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "coreutil/debuglog.h"
#include "daemon/printline.h"
#include "daemon/thumbconversion.h"

namespace
{

const char logName[] = "Thumb.ThumbPlugin";
// convert treats the two differently: this one is replaced wherever it occurs inside an argument,
// while the output placeholder must be the whole argument.
const QString inputPlaceholder = QStringLiteral("$FILEIN");
const QString outputPlaceholder = QStringLiteral("$FILEOUT");
const QString outputFolderName = QStringLiteral("zvthumbs");
// After a kill the process is gone at once; this only bounds the reaping.
const int reapWaitMs = 5000;

DebugLog::Category *logCategory()
{
    static DebugLog::Category *const category = DebugLog::Category::get(logName);
    return category;
}

// The level is tested only here, so callers build their text even when it is then dropped.
void log(int level, const QString &text)
{
    if (logCategory()->isEnabled(level)) DebugLog::write(level, logName, text);
}

// For the displayed command line only: the process gets its arguments without these quotes.
QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

struct ThumbPlugin::Private
{
    QList<ThumbConversion> conversions;
    bool testOutput = false;
    QString outputFile;
    int startWaitMs = ThumbPlugin::defaultWaitMs;
    int finishWaitMs = ThumbPlugin::defaultWaitMs;

    const ThumbConversion *match(const QString &upperSuffix) const;
    void removeOutput() const;
};

// Expects a suffix already upper-cased, as it is compared with the upper-cased lists. The pointer
// leads into conversions and holds only while that list is unchanged.
const ThumbConversion *ThumbPlugin::Private::match(const QString &upperSuffix) const
{
    for (const ThumbConversion &conversion : conversions)
        if (conversion.upperExtensions().contains(upperSuffix)) return &conversion;
    return nullptr;
}

// Does nothing while outputFile is empty, as it is when no argument was the output placeholder.
void ThumbPlugin::Private::removeOutput() const
{
    if (!outputFile.isEmpty() && QFileInfo::exists(outputFile)) QFile::remove(outputFile);
}

ThumbPlugin::ThumbPlugin(const QList<ThumbConversion> &conversions, bool testOutput)
    : d(std::make_unique<Private>())
{
    d->conversions = conversions;
    d->testOutput = testOutput;
}

// Defined here because unique_ptr needs the complete Private to delete it, and the header only
// declares that type.
ThumbPlugin::~ThumbPlugin() = default;

QString ThumbPlugin::outputFile() const
{
    return d->outputFile;
}

// The limits apply one after the other, so a run may take up to their sum before it is killed.
// QProcess takes -1 as waiting without end.
void ThumbPlugin::setWaitLimits(int startMs, int finishMs)
{
    d->startWaitMs = startMs;
    d->finishWaitMs = finishMs;
}

bool ThumbPlugin::convert(const QString &inputPath)
{
    // Cleared first, so that a return before the output argument is reached leaves outputFile()
    // empty and not at the previous run's path.
    d->outputFile.clear();
    if (d->conversions.isEmpty()) return false;

    const QFileInfo input(inputPath);
    // The suffix is what follows the last dot: "scan.tar.gz" is looked up as "GZ".
    const ThumbConversion *conversion = d->match(input.suffix().toUpper());
    if (!conversion) return false;

    // Two lists grow side by side: arguments is what the program receives, display the same with
    // the substituted paths quoted for the log and test mode.
    QStringList arguments;
    QStringList display;
    for (const QString &argument : conversion->arguments())
    {
        if (argument.contains(inputPlaceholder))
        {
            // Works on a copy and keeps the text around the placeholder: "--in=$FILEIN" with
            // "/d/a.psd" becomes "--in=/d/a.psd", still one argument.
            QString substituted = argument;
            substituted.replace(inputPlaceholder, inputPath);
            arguments << substituted;
            display << quoted(substituted);
        }
        else if (argument == outputPlaceholder)
        {
            const QString folder = input.absolutePath() + QLatin1Char('/') + outputFolderName;
            // mkpath also succeeds when the folder is already there, so only a folder that can't
            // be made ends the run.
            if (!QDir().mkpath(folder)) return false;
            QString suffix = QStringLiteral("png");
            if (!conversion->convertToPng())
                suffix = conversion->thumbnailExtension().isEmpty()
                             ? input.suffix()
                             : conversion->thumbnailExtension();
            // completeBaseName drops only the last suffix: "/d/a.b.psd" converted to PNG is
            // written to "/d/zvthumbs/a.b.png".
            d->outputFile =
                folder + QDir::separator() + input.completeBaseName() + QLatin1Char('.') + suffix;
            const QString native = QDir::toNativeSeparators(d->outputFile);
            arguments << native;
            display << quoted(native);
        }
        else
        {
            arguments << argument;
            display << argument;
        }
    }

    const QString commandLine =
        quoted(conversion->execPath()) + QLatin1Char(' ') + display.join(QLatin1Char(' '));
    if (d->testOutput)
    {
        printLine(QStringLiteral("== executing command:"));
        printLine(commandLine);
    }
    log(1, QStringLiteral("ThumbPlugin::convert - cmd: ") + commandLine);

    // A file left from an earlier run must not pass for this run's output.
    d->removeOutput();

    log(2, QStringLiteral("ThumbPlugin::convert before starting QProcess"));
    QProcess process;
    process.setProgram(conversion->execPath());
    process.setArguments(arguments);
    process.start();
    // False both when the program can't be launched and when the wait runs out, so the same path
    // ends a process that may still be starting.
    if (!process.waitForStarted(d->startWaitMs))
    {
        log(1, QStringLiteral("ThumbPlugin::waitForStarted Error: ") + process.errorString());
        process.kill();
        // The process is reaped before its output is removed; one still running could write the
        // file again afterwards.
        process.waitForFinished(reapWaitMs);
        d->removeOutput();
        return false;
    }
    // Standard input receives nothing: a converter that reads it sees its end.
    process.closeWriteChannel();
    // While waiting, QProcess goes on collecting both output channels, so a talkative converter
    // doesn't block on a full pipe.
    if (!process.waitForFinished(d->finishWaitMs))
    {
        log(1, QStringLiteral("ThumbPlugin::waitForFinished Error: ") + process.errorString());
        process.kill();
        process.waitForFinished(reapWaitMs);
        d->removeOutput();
        return false;
    }
    log(1, QStringLiteral("ThumbPlugin::convert after QProcess waits"));

    const QString errorText = QString::fromLocal8Bit(process.readAllStandardError());
    const QString outputText = QString::fromLocal8Bit(process.readAllStandardOutput());
    // The exit status is tested first because the exit code means something only after a normal
    // exit.
    const bool exitedWell = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // Built for every run but used only when exitedWell is false; after a success it would read
    // "exited with code 0".
    const QString failure =
        process.exitStatus() != QProcess::NormalExit
            ? QStringLiteral("the converter crashed")
            : QStringLiteral("the converter exited with code %1").arg(process.exitCode());

    if (d->testOutput)
    {
        if (!outputText.isEmpty())
        {
            printLine(QStringLiteral("== output"));
            printLine(outputText);
        }
        // Text on standard error is shown under "== error" even with exit code 0, but it doesn't
        // change the result: convert still returns true.
        if (errorText.isEmpty() && exitedWell)
            printLine(QStringLiteral("== Conversion successful"));
        else
        {
            printLine(QStringLiteral("== error"));
            if (!errorText.isEmpty()) printLine(errorText);
            if (!exitedWell) printLine(failure);
        }
    }
    else if (!errorText.isEmpty())
    {
        log(1, QStringLiteral("ThumbPlugin::error: ") + errorText);
    }

    if (!exitedWell)
    {
        log(1, QStringLiteral("ThumbPlugin::convert - ") + failure);
        d->removeOutput();
        return false;
    }
    log(2, QStringLiteral("ThumbPlugin::convert returning true"));
    // True rests on the exit alone. The output isn't opened here, so the caller learns whether it
    // is a readable image only by reading outputFile().
    return true;
}

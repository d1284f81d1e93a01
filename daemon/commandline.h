// CommandLine: the daemon's command-line options and their console texts
// (usage, version banner, option errors). main reads the arguments through
// it and then acts on the values; nothing here touches a file or a server.
//
// The first argument alone decides help and version ("--help" and
// "--version" end with 0, "-h", "-help" and "-V" with 1). Every argument,
// the first included, is then matched by prefix (case-sensitive); "-c",
// "-test" and "-n" take their value from the rest of the argument or from
// the next argument when that does not begin with '-'; a later occurrence
// of an option replaces an earlier one. "--check" and "--status", written
// exactly so, may stand anywhere; anything else is ignored.

#pragma once

#include <QString>
#include <QStringList>

class CommandLine
{
public:
    enum Result
    {
        Run,              // the values are set; go on
        ShowUsage,        // no arguments, or the first is "-h" or "-help"
        ShowVersion,      // the first argument is "-V"
        ShowHelp,         // the first argument is "--help": the usage, exit code 0
        ShowVersionAsked, // the first argument is "--version": exit code 0
        OptionError,      // "-n" was not understood; see errorFlags()
    };

    // The option-error flags, in the order their messages are printed.
    enum ErrorFlag
    {
        RangeStartError = 1,   // the start of "-n" is no number
        RangeOrderError = 2,   // the end of "-n" precedes the start
        RangeEndError = 4,     // the end of "-n" is neither "head" nor a number
        DeleteWithoutEnd = 16, // "-d" without an end change (main tests it)
    };

    static constexpr const char *defaultConfigurationPath = "thumbconfig.json";
    // The end change that stands for the newest change.
    static constexpr qint64 headChange = -1;

    // arguments without the program name. Reading stops at a "-n" that is
    // not understood.
    Result parse(const QStringList &arguments);

    // The default, kept relative to the working directory, or the given
    // path in absolute form.
    const QString &configurationPath() const { return configPath; }
    // Non-empty selects test mode.
    const QString &testFile() const { return testFilePath; }
    bool verbose() const { return verboseOutput; }
    bool force() const { return forced; }
    bool deleteMode() const { return deleting; }
    // 0 when not given.
    quint64 startChange() const { return firstChange; }
    // 0 when not given, headChange for "head"; change numbers go up to
    // 2^63-1, so every one fits.
    qint64 endChange() const { return lastChange; }
    int errorFlags() const { return errorFlagBits; }
    // "--check": check what a start checks, then end.
    bool checkMode() const { return checking; }
    // "--status": show the status file, then end.
    bool statusMode() const { return showingStatus; }

    // The console texts, printed through printLine.
    static void printUsage();
    // The usage, then the options beyond it.
    static void printHelp();
    static void printVersion();
    // The messages of every set flag, in flag order, as one text.
    static void printOptionErrors(int flags);

private:
    bool parseRange(const QString &range);

    QString configPath = QLatin1String(defaultConfigurationPath);
    QString testFilePath;
    bool verboseOutput = false;
    bool forced = false;
    bool deleting = false;
    bool checking = false;
    bool showingStatus = false;
    quint64 firstChange = 0;
    qint64 lastChange = 0;
    int errorFlagBits = 0;
};

// CommandLine (see commandline.h). The console texts are the daemon's own,
// byte for byte, misspellings included: scripts and administrators match
// them.

#include "daemon/commandline.h"

#include <QFileInfo>

#include "coreutil/appidentity.h"
#include "daemon/daemonversion.h"
#include "daemon/printline.h"
#include "obj/unsigneddecimal.h"

// Turns the argument list into a Result for the caller plus stored option values, and prints the
// texts that belong to those results. parse looks at the first argument alone for the early
// returns, then makes one pass from left to right and hands the value of "-n" to parseRange.
// parseRange stores a range only when it understood all of it; otherwise it leaves error flags
// behind. The print functions are static and use nothing that parse stored, so the caller passes
// the flags on to printOptionErrors itself.
CommandLine::Result CommandLine::parse(const QStringList &arguments)
{
    // Must come before first(), which may not be called on an empty list.
    if (arguments.isEmpty()) return ShowUsage;
    const QString &first = arguments.first();
    if (first == QLatin1String("-h") || first == QLatin1String("-help")) return ShowUsage;
    if (first == QLatin1String("-V")) return ShowVersion;
    if (first == QLatin1String("--help")) return ShowHelp;
    if (first == QLatin1String("--version")) return ShowVersionAsked;

    // The value of an option: the rest of its argument, else the next
    // argument unless that is an option itself.
    auto valueOf = [&arguments](qsizetype &i, qsizetype optionLength)
    {
        QString value = arguments.at(i).mid(optionLength);
        // Advancing i through the reference consumes the next argument, so the loop does not read
        // it again as an option. "-c", "my.json" gives "my.json" and moves i from 0 to 1; "-c",
        // "-v" gives an empty value and leaves "-v" to be read as an option.
        if (value.isEmpty() && i + 1 < arguments.size() &&
            !arguments.at(i + 1).startsWith(QLatin1Char('-')))
            value = arguments.at(++i);
        return value;
    };

    for (qsizetype i = 0; i < arguments.size(); ++i)
    {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--check"))
        {
            checking = true;
        }
        else if (argument == QLatin1String("--status"))
        {
            showingStatus = true;
        }
        else if (argument.startsWith(QLatin1String("-c")))
        {
            const QString path = valueOf(i, 2);
            // Making the path absolute here ties it to the working directory of this moment. A
            // "-c" without a value goes back to the default, even after an earlier "-c" that named
            // a file.
            configPath = path.isEmpty() ? QLatin1String(defaultConfigurationPath)
                                        : QFileInfo(path).absoluteFilePath();
        }
        else if (argument.startsWith(QLatin1String("-test")))
        {
            // 5 is the length of "-test". Without a value the path becomes empty, which leaves
            // test mode off.
            testFilePath = valueOf(i, 5);
        }
        else if (argument.startsWith(QLatin1String("-v")))
        {
            // Only the prefix counts: "-verbose" works like "-v", and "-vf" sets verbose but not
            // force.
            verboseOutput = true;
        }
        else if (argument.startsWith(QLatin1String("-f")))
        {
            forced = true;
        }
        else if (argument.startsWith(QLatin1String("-d")))
        {
            deleting = true;
        }
        else if (argument.startsWith(QLatin1String("-n")))
        {
            // Returns at once, so options to the right of a bad "-n" stay unread while those to
            // the left keep their effect.
            if (!parseRange(valueOf(i, 2))) return OptionError;
        }
    }
    return Run;
}

bool CommandLine::parseRange(const QString &range)
{
    // Keeping empty parts guarantees at least one element, so parts.first() is valid even for an
    // empty range. It also makes "5," two parts with an empty end instead of a plain "5".
    const QStringList parts = range.split(QLatin1Char(','), Qt::KeepEmptyParts);
    int flags = 0;

    // The counter's own rule: plain decimal digits (no sign, no blanks), at
    // most the largest change number.
    quint64 start = 0;
    const bool startRead = Obj::readChangeNumber(parts.first(), &start);
    if (!startRead) flags |= RangeStartError;

    // A value that is not exactly "A,B" processes A alone.
    qint64 end = qint64(start);
    // "7,9,11" has three parts, so it skips this block and means change 7 alone.
    if (parts.size() == 2)
    {
        quint64 number = 0;
        // Compared exactly, in lower case. headChange is negative, so this branch skips the order
        // check.
        if (parts.at(1) == QLatin1String("head"))
        {
            end = headChange;
        }
        else if (Obj::readChangeNumber(parts.at(1), &number))
        {
            end = qint64(number);
            // The order is checked only against a start that was read. "12,12" is a valid range of
            // one change; "12,11" sets the flag.
            if (startRead && number < start) flags |= RangeOrderError;
        }
        else
        {
            flags |= RangeEndError;
        }
    }

    // Stored on success too, as 0, so the flags describe the latest "-n". On failure the range
    // fields keep their previous values.
    errorFlagBits = flags;
    if (flags) return false;
    firstChange = start;
    lastChange = end;
    return true;
}

void CommandLine::printUsage()
{
    printLine(
        QStringLiteral("DUVadad converts Qt-supported image formats to a small PNG image.\n"
                       "Formats can be extended by adding scripted extensions supporting\n"
                       "additional formats.\n"
                       "The parameters and conditions are loaded from a configuration fileUsage:\n"
                       "duvadad -c<configuration file> [options] \n"
                       "Options:\n"
                       "  -v                : Verbose status output to console, default is silent\n"
                       "  -n <A,B>          : Limit processing from changelist A to B and stop\n"
                       "                      Only provide A to process A and stop\n"
                       "                      Use 'head' instead of a 'B changelist nr' to\n"
                       "                          process from A to latest and stop\n"
                       "  -d                : Deletes thumbnails from server, must used with a\n"
                       "                      ChangeListRange in the configuration file\n"
                       "  -f                : Force to always write thumbnail\n"
                       "  -V                : Prints application version and exits\n"
                       "  -test <testFile>  : Test thumb conversion of testFile and exits"));
}

void CommandLine::printHelp()
{
    // Builds on the usage text, so a change to printUsage shows up here as well.
    printUsage();
    printLine(QStringLiteral(
        "  --help            : Prints this text and exits with 0 (first argument only)\n"
        "  --version         : Prints application version and exits with 0 (first argument\n"
        "                      only)\n"
        "  --check           : Checks the configuration, conversions, log and temporary\n"
        "                      folders, lock, connection, login, trust, workspace, counter\n"
        "                      and newest change as a start would, one line each, and\n"
        "                      exits: 0 all passed, 1 a local fault, 255 the server's\n"
        "  --status          : Prints the status file of the daemon of this\n"
        "                      configuration and exits: 0 starting, running or waiting,\n"
        "                      1 stopping, stopped or stale, 2 no readable status file"));
}

void CommandLine::printVersion()
{
    // The maker's line also names the package's version and commit.
    printLine(QStringLiteral("DUVadad - The Vorla Thumbnail Daemon\n"
                             "Made by Vorla, version %1\n"
                             "Rev. ZVTD/%2\n")
                  .arg(daemonVersion(), buildIdentity()));
}

// Flags add up: 5 is RangeStartError and RangeEndError together and prints both messages in a
// single printLine call. parseRange does not set DeleteWithoutEnd; the caller has to add it.
void CommandLine::printOptionErrors(int flags)
{
    QString text;
    if (flags & RangeStartError)
        text += QLatin1String("Error: '-n' can't understand start of range\n");
    if (flags & RangeOrderError)
        text += QLatin1String("Error: '-n' end of range precedes the start\n");
    if (flags & RangeEndError) text += QLatin1String("Error: '-n' can't understand end of range\n");
    // Its own empty line after it, then the console's line end.
    if (flags & DeleteWithoutEnd)
        text += QLatin1String(
            "Error: You must also set an end change with '-n' to delete thumbnails\n\n");
    printLine(text, LinePriority::Error);
}

// printLine: the daemon's console output. Every message that start-up and
// test mode show a person goes to standard output through it, so the bytes
// of a run can be compared whole; only the configuration loader and the
// message handler write to standard error (printErrorLine).
//
// Under systemd, when JOURNAL_STREAM names the stream (its device and inode),
// each line starts with its syslog priority ("<3>" an error, "<4>" a
// warning, "<6>" information, "<7>" debug), so that journalctl -p sorts
// them, and each message is one line: its lines are joined with a space and
// empty ones dropped, since the journal makes an entry of every line.

#pragma once

class QByteArray;
class QString;

enum class LinePriority
{
    Critical = 2,
    Error = 3,
    Warning = 4,
    Info = 6,
    Debug = 7
};

// Writes the text in the local 8-bit encoding, then a line break, and
// flushes standard output.
void printLine(const QString &text, LinePriority priority = LinePriority::Info);
// The same on standard error; a line break the text ends with is its own.
void printErrorLine(const QString &text, LinePriority priority = LinePriority::Error);

// The bytes printLine writes for the text on a stream that is, or is not,
// the journal's.
QByteArray consoleBytes(const QString &text, LinePriority priority, bool journal);

// printLine: the daemon's console output. Every message that start-up and
// test mode show a person goes to standard output through it, so the bytes
// of a run can be compared whole; only the configuration loader and the
// message handler write to standard error.

#pragma once

class QString;

// Writes the text in the local 8-bit encoding, then a line break, and
// flushes standard output.
void printLine(const QString &text);

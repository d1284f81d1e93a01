// The user's own tools (editor, diff, merge and pager programs) as the
// console ClientUser runs them.
//
// The tool setting is the user's command line: it is split into words
// (double quotes group) and the program starts from that argument vector,
// never through a shell.  Each file argument is added as one more word of
// its own, whatever it holds, so a name the server chose can never become
// an option or a command of its own.  A pager gets the tool's standard
// output through a pipe between the two processes.  Both run on the
// console's handles and are waited for; their exit codes are not looked at.

#pragma once

#include "support/strbuf.h"

class Environment;
class Error;

// A tool setting that counts: set and not empty; null otherwise (and
// without an environment).
const char *ToolSetting(Environment *env, const char *name);

// Runs program with up to count arguments (null entries are skipped),
// piped into pager when that is given and not empty.  Interrupts are
// ignored by this process while the tool runs, so a Ctrl-C reaches only the
// tool.  A program that cannot be started leaves "Execution Failed" in e.
void RunClientTool(const char *program, const char *const *arguments, int count, const char *pager,
                   Error *e);

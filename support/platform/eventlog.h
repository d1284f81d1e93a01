// Where the error log's reports go: the standard error stream, or the
// system log when the process has no standard error.

#pragma once

namespace Platform
{

// Writes the bytes to file descriptor 2 as one write (continued only after a
// short write or an interrupt).  False when the process has no descriptor 2,
// so the caller can use the system log instead; a write that fails for any
// other reason is ignored and counts as done.  errno is left as it was.
bool WriteStandardError(const char *bytes, int length);

// One informational entry in the system log (syslog) under the ident tag.
// errno is left as it was.
void WriteSystemLog(const char *tag, const char *text);

} // namespace Platform

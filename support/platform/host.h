// What the host system says about the process, the user and the machine:
// process environment variables, the working directory, host and user
// names, the user's home directory, the system's version and the locale.
//
// getenv, getcwd, gethostname, getpwuid_r, uname and setlocale.  Each
// answer is false (out untouched) when the system has none.

#pragma once

#include "support/strbuf.h"

namespace Platform
{

// The process environment's value of name.  A variable that exists with an
// empty value is present (true, empty out).
bool EnvironmentVariable(const char *name, StrBuf &out);

// The process's current directory (getcwd, grown to any length).
bool CurrentDirectory(StrBuf &out);

// gethostname.
bool HostName(StrBuf &out);

// The login name of the effective user (getpwuid_r).
bool LoginName(StrBuf &out);

// The login name of a user id; false when the password database has none.
bool UserNameOf(unsigned user, StrBuf &out);

// The home directory of the effective user from the password database.
bool LoginHomeDirectory(StrBuf &out);

// The kernel release as "major.minor" (uname), the counterpart of the
// Windows version number.
bool SystemVersion(StrBuf &out);

// The C library's current locale name for all categories.
bool LocaleName(StrBuf &out);

} // namespace Platform

// Facts about the host that the client library asks for: the working
// directory, the host and user names, and the default paths of the ticket
// and trust files.
//
// Every answer consults an Environment first, so that a setting there
// (PWD, USERNAME, ZVTICKETS, ZVTRUST) wins over what the system reports;
// with no Environment given, a temporary one is made for the call.

#pragma once

#include "support/strbuf.h"

class Environment;

class HostInfo
{
public:
    // PWD when set, else the process's current directory.  Always succeeds
    // (out stays as it was when the directory cannot be read).
    static void GetCwd(StrBuf &out, Environment *env = nullptr);

    // The process's current directory; out stays as it was when it cannot
    // be read.  Path texts are bytes here, whatever the charset.
    static void GetProcessCwd(StrBuf &out, int charset);

    // The host name (gethostname, else HOSTNAME from the process
    // environment); false when neither is available.
    static bool GetHostName(StrBuf &out);

    // USERNAME when set, else the effective user's login name; false when
    // neither is available.
    static bool GetUserName(StrBuf &out, Environment *env = nullptr);

    // The variable's value when set, else the home directory followed by
    // "/." and the base name (a dot file in the home directory).  Whether
    // out is non-empty.
    static bool GetUserFile(const char *base, StrBuf &out, Environment *env, const char *variable);

    // ZVTICKETS, else ~/.zvtickets.
    static bool GetTicketFile(StrBuf &out, Environment *env = nullptr);

    // ZVTRUST, else ~/.zvtrust.
    static bool GetTrustFile(StrBuf &out, Environment *env = nullptr);
};

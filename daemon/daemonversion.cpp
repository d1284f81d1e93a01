// daemonVersion (see daemonversion.h); the commit comes from a header the
// build writes (cmake/QuarnelCommit.cmake).

#include "daemon/daemonversion.h"

#include "daemon_commit.h"

QString daemonVersion()
{
    return QStringLiteral(QUARNEL_VERSION " (" QUARNEL_COMMIT ")");
}

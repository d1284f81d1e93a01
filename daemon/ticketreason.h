// ticketReason: why a login with the stored ticket failed, in the words an
// administrator acts on. The server only says that the password is invalid
// or unset; the daemon, which gives nothing but the ticket of its ticket
// file, can tell whether that file is missing, holds no ticket for the
// user at the configured address (an address written another way is the
// usual mistake) or held one the server refused. The ticket itself is
// never shown. A ticket file that others may read is worth a warning
// before anything goes wrong.

#pragma once

#include <QString>

// The ticket file as the client library finds it (ZVTICKETS of the client
// environment, else ~/.zvtickets), looked up for user at port.
QString ticketReason(const QString &port, const QString &user);

// The same for a ticket file at path, for tests.
QString ticketReason(const QString &path, const QString &port, const QString &user);

// A warning when the ticket file the client library finds grants its group
// or others any access, naming the file and its mode; empty otherwise (also
// when there is no file).
QString ticketFileModeWarning();
// The ticket file ($ZVTICKETS, else ~/.zvtickets) and the trust file
// ($ZVTRUST, else ~/.zvtrust) as the client environment names them.
QString ticketFilePath();
QString trustFilePath();

// The same for a ticket file at path (found once, or a test's).
QString ticketFileModeWarning(const QString &path);

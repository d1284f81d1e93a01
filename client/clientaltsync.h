// The alternative-sync helper of a connection: a program named by the
// setting ZVALTSYNC that takes over file operations the server asks for.
//
// Only the question whether one is configured is answered here: with the
// setting unset there is no helper, and a configured one is reported as
// not available in this build, so no request is ever passed on to a
// program the helper protocol does not yet drive.

#pragma once

class Client;
class Error;

class ClientAltSyncHandler
{
public:
    // The connection's helper, or none: none without a setting; none with
    // "AltSync Error: ZVAPI was not built with AltSync support." in e when
    // one is configured.
    static ClientAltSyncHandler *Get(Client *client, Error *e);
};

// What a connection needs to know before it talks to the server: the
// configuration, the client library's number of its character set, what is
// known of the server's protocol and the working directory for new links.
// A plain value: the pool holds the shared copy and hands it to every
// connection it gives out; each connection keeps its own copy and closes its
// link when the server identity in it changes.

#pragma once

#include <QString>

#include "op/configuration.h"
#include "op/serverprotocol.h"

namespace Op
{

class ConnectionSettings
{
public:
    // Charset number -1, cleared protocol, default configuration, no
    // working directory.
    ConnectionSettings();

    Configuration configuration() const { return config; }
    ServerProtocol serverProtocol() const { return protocol; }
    void setServerProtocol(const ServerProtocol &serverProtocol) { protocol = serverProtocol; }

    int charsetId() const { return charset; }
    // The charset number when the server is in unicode mode, else -1.
    int charsetIfUnicode() const;

    QString workingDirectory() const { return directory; }
    void setWorkingDirectory(const QString &path) { directory = path; }

    // Replaces the configuration; true when port, user or charset changed
    // (the working directory is then emptied, and the protocol cleared for a
    // new port). A new client alone also empties the working directory.
    bool setConfiguration(const Configuration &configuration);

    // Copies every field of other; true when port, user, charset or the
    // server protocol differed (the link must be made again).
    bool assign(const ConnectionSettings &other);

private:
    int charset = -1;
    ServerProtocol protocol;
    Configuration config;
    QString directory;
};

} // namespace Op

// The settings record a connection carries; see connectionsettings.h.

#include "op/connectionsettings.h"

#include "support/charsetapi.h"

namespace Op
{

ConnectionSettings::ConnectionSettings()
{
    protocol.clear();
}

int ConnectionSettings::charsetIfUnicode() const
{
    // A charset number that was looked up stays stored while the server is not in unicode mode;
    // this only hides it behind -1.
    return protocol.isUnicode() ? charset : -1;
}

bool ConnectionSettings::setConfiguration(const Configuration &configuration)
{
    // The comparisons read the old config, so they must come before it is replaced at the end. A
    // new user alone empties the directory but keeps the protocol and the charset number.
    const bool portChanged = configuration.port() != config.port();
    const bool charsetChanged = configuration.charset() != config.charset();
    const bool identityChanged =
        portChanged || configuration.user() != config.user() || charsetChanged;
    if (identityChanged)
    {
        directory.clear();
        if (portChanged) protocol.clear();
        if (charsetChanged)
        {
            const QString name = configuration.charset();
            charset = name.isEmpty() ? -1 : CharSetApi::Lookup(name.toLatin1().constData());
        }
    }
    else if (configuration.client() != config.client())
    {
        directory.clear();
    }
    config = configuration;
    return identityChanged;
}

bool ConnectionSettings::assign(const ConnectionSettings &other)
{
    // Taken before the copies below, which would make every comparison equal. A different
    // directory or client is copied too, but does not make the result true.
    const bool changed = other.config.port() != config.port() ||
                         other.config.user() != config.user() ||
                         other.config.charset() != config.charset() || other.protocol != protocol;
    charset = other.charset;
    protocol = other.protocol;
    config = other.config;
    directory = other.directory;
    return changed;
}

} // namespace Op

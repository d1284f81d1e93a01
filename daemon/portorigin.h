// PortOrigin: where the daemon's server address came from, named the same
// way in every line that tells an administrator where to mend it (a failed
// start check, a connection lost while running, the end of the run). The
// client library's own advice, "check $ZVPORT", names the environment
// variable whatever gave the address; these lines name the true source:
// the configuration file's key, the environment variable, a client
// configuration or environment file, the per-user or machine settings, or
// the client library's default when nothing gave one.

#pragma once

#include <QString>

class PortOrigin
{
public:
    PortOrigin() = default;

    // configurationFile is the daemon's configuration (an absolute path);
    // fromConfiguration says its "port" gave the address. Otherwise the
    // client environment of the working directory is asked where its
    // ZVPORT came from; port is the address taken, for the default's text.
    static PortOrigin find(const QString &configurationFile, bool fromConfiguration,
                           const QString &port);

    // "settings.connection.port in /etc/duvadad/thumbconfig.json",
    // "$ZVPORT", "ZVPORT in /srv/.zvconfig", ...; empty when not found.
    const QString &text() const { return origin; }

    // The reason with the client library's advice aimed at the origin;
    // *advised (when given) says whether the reason held that advice.
    QString advise(const QString &reason, bool *advised = nullptr) const;

private:
    explicit PortOrigin(const QString &text) : origin(text) {}

    QString origin;
};

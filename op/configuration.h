// The connection configuration: which server (port), as which user, with
// which client workspace and character set, from which working directory.
//
// A small implicitly shared value: the context keeps the current one, the
// scheduler, the pool and every pooled connection hold copies, and the
// configuration travels in queued signals and variants (registered as
// "Op::Configuration"). The daemon starts from fromEnvironment() and then
// overrides port, user and client from its own settings.

#pragma once

#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class ClientApi;
class Environment;

namespace Op
{

class ConfigurationData;

class Configuration
{
public:
    Configuration();
    Configuration(const Configuration &other);
    Configuration(Configuration &&other) noexcept;
    Configuration &operator=(const Configuration &other);
    Configuration &operator=(Configuration &&other) noexcept;
    ~Configuration();

    QString port() const;
    QString user() const;
    QString charset() const;
    QString client() const;
    QString directory() const;
    bool isLocalServer() const;

    // Stored trimmed.
    void setPort(const QString &port);
    // Every blank stored as "_", nothing trimmed.
    void setUser(const QString &user);
    // As setUser; empty means no client is configured.
    void setClient(const QString &client);
    // Kept as written when the character-set map knows the name (and it is
    // not "none"), else the charset becomes empty.
    void setCharset(const QString &charset);

    // Port, user and client equal, and the charsets too unless ignored.
    bool isEquivalent(const Configuration &other, bool ignoreCharset) const;
    bool operator==(const Configuration &other) const;
    bool operator!=(const Configuration &other) const { return !(*this == other); }
    // By port, user, client, then charset, in UTF-16 code units.
    bool operator<(const Configuration &other) const;

    // The client name a connection sends while no client is configured.
    static QString unsetClientName();

    // Port, user, charset and directory from the connection object, the
    // client only from ZVCLIENT of the environment (never the library's
    // host-named default).
    static Configuration fromClientApi(ClientApi &client, Environment &environment);
    // The same from a fresh, unconnected connection object and the
    // configuration files of its working directory.
    static Configuration fromEnvironment();

private:
    QSharedDataPointer<ConfigurationData> d;
};

} // namespace Op

Q_DECLARE_METATYPE(Op::Configuration)

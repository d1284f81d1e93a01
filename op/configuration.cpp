// Connection configuration (configuration.h), and the start-up registration
// of the value types of the configuration, message, prompter and log items.

#include "op/configuration.h"

#include <QSharedData>

#include <algorithm>

#include "client/clientapi.h"
#include "coreutil/charsetmap.h"
#include "coreutil/localcodepage.h"
#include "op/logdesc.h"
#include "op/message.h"
#include "op/registration_p.h"
#include "support/environment.h"
#include "support/error.h"

namespace Op
{

// Copies of a Configuration share one such block until a setter writes: the non-const access
// through d then detaches, so the other copies keep their values.
class ConfigurationData : public QSharedData
{
public:
    QString port;
    QString user;
    QString charset;
    QString client;
    QString directory;
    bool localServer = false;
};

namespace
{

const QString unsetClient = QStringLiteral("_____CLIENT_UNSET_____");

QString blanksToUnderscores(QString text)
{
    text.replace(QLatin1Char(' '), QLatin1Char('_'));
    return text;
}

// By UTF-16 code units, so a character outside the basic plane (a surrogate
// pair) sorts below U+E000..U+FFFF, as in every other UTF-16 program.
int compareCodeUnits(const QString &a, const QString &b)
{
    const ushort *pa = a.utf16();
    const ushort *pb = b.utf16();
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i)
    {
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    }
    // With the common part equal, the shorter text sorts first: "ab" comes before "abc", and an
    // empty text before any other.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

QString fromLibrary(const StrPtr &text)
{
    return LocalCodePage::toUnicode(text.Text(), text.Length());
}

} // namespace

// Each configuration starts with its own data block, because the getters use d without a check.
// Move construction takes the block away from its source, which may then only be assigned to or
// destroyed.
Configuration::Configuration() : d(new ConfigurationData) {}
Configuration::Configuration(const Configuration &other) = default;
Configuration::Configuration(Configuration &&other) noexcept = default;
Configuration &Configuration::operator=(const Configuration &other) = default;
Configuration &Configuration::operator=(Configuration &&other) noexcept = default;
Configuration::~Configuration() = default;

QString Configuration::port() const
{
    return d->port;
}

QString Configuration::user() const
{
    return d->user;
}

QString Configuration::charset() const
{
    return d->charset;
}

QString Configuration::client() const
{
    return d->client;
}

QString Configuration::directory() const
{
    return d->directory;
}

bool Configuration::isLocalServer() const
{
    return d->localServer;
}

void Configuration::setPort(const QString &port)
{
    d->port = port.trimmed();
}

void Configuration::setUser(const QString &user)
{
    // Only the plain space is replaced, one underscore for each, so " a b" becomes "_a_b"; tabs
    // and other white space stay.
    d->user = blanksToUnderscores(user);
}

void Configuration::setClient(const QString &client)
{
    d->client = blanksToUnderscores(client);
}

void Configuration::setCharset(const QString &charset)
{
    // An unknown name does not leave the earlier charset in place: it clears it.
    if (CharSetMap::lookup(charset).charSet != 0)
        d->charset = charset;
    else
        d->charset.clear();
}

bool Configuration::isEquivalent(const Configuration &other, bool ignoreCharset) const
{
    // The directory and the local-server mark are not compared, so two configurations that count
    // as equal can still differ in them.
    return d->port == other.d->port && d->user == other.d->user && d->client == other.d->client &&
           (ignoreCharset || d->charset == other.d->charset);
}

bool Configuration::operator==(const Configuration &other) const
{
    return isEquivalent(other, false);
}

bool Configuration::operator<(const Configuration &other) const
{
    // The first field that differs decides, so the charset matters only when port, user and client
    // are all equal.
    for (auto field : {&ConfigurationData::port, &ConfigurationData::user,
                       &ConfigurationData::client, &ConfigurationData::charset})
    {
        if (const int order = compareCodeUnits((*d).*field, (*other.d).*field)) return order < 0;
    }
    // Equal in all four fields means not less, as sorted containers require. These are the same
    // fields operator== compares, so the two operators agree on what is equal.
    return false;
}

QString Configuration::unsetClientName()
{
    return unsetClient;
}

Configuration Configuration::fromClientApi(ClientApi &client, Environment &environment)
{
    // Starts with empty fields; a value the connection object reports as empty is skipped and
    // leaves its field so.
    Configuration configuration;
    if (const StrPtr &port = client.GetPort(); port.Length())
        configuration.setPort(fromLibrary(port));
    if (const StrPtr &user = client.GetUser(); user.Length())
        configuration.setUser(fromLibrary(user));
    if (const StrPtr &charset = client.GetCharset(); charset.Length())
        configuration.setCharset(fromLibrary(charset));
    // Written straight into the data, since the directory has no setter; it is kept exactly as
    // converted.
    if (const StrPtr &cwd = client.GetCwd(); cwd.Length())
        configuration.d->directory = fromLibrary(cwd);
    // Without the variable the client stays empty, which stands for no configured client.
    if (const char *name = environment.Get("ZVCLIENT"))
        configuration.setClient(LocalCodePage::toUnicode(name));
    return configuration;
}

Configuration Configuration::fromEnvironment()
{
    ClientApi client;
    Environment environment;
    // Must come before fromClientApi, which looks up ZVCLIENT in this environment: a client name
    // set only in a configuration file would otherwise be missed.
    environment.LoadConfigFiles(client.GetCwd());
    const Configuration configuration = fromClientApi(client, environment);
    // The values are already copied out, so an error from closing this never connected object
    // cannot affect the result and is dropped.
    Error ignored;
    client.Final(&ignored);
    return configuration;
}

void registerConfigurationTypes()
{
    // The names are spelled with their namespace because Qt finds the types of queued signal
    // arguments by the text in the signal's signature, as in "Op::Configuration".
    qRegisterMetaType<Op::Configuration>("Op::Configuration");
    qRegisterMetaType<Op::Message>("Op::Message");
    qRegisterMetaType<Op::LogDesc>("Op::LogDesc");
    qRegisterMetaType<Op::LogDesc::Type>("Op::LogDesc::Type");
    // The charset setter logs its misses through the map's category.
    CharSetMap::registerCategories();
}

} // namespace Op

// The connection settings of a Client and their fall-back chains (see
// clientsettings.h).

#include "client/clientsettings.h"

#include <atomic>
#include <cstring>

#include "client/ticketstore.h"
#include "support/environment.h"
#include "support/hostinfo.h"
#include "support/strutil.h"

namespace
{

constexpr const char *osName = "UNIX";
constexpr const char *defaultProg = "ZVAPI/LINUX64/2024.1.MAIN-TEST_ONLY/2591221";
constexpr const char *defaultPort = "localhost:1666";
constexpr const char *ignoreDefault = ".zvignore;zvignore.txt;$home/.zvignore;$home/zvignore.txt";

// These switches are shared by all ClientSettings in the process. They are atomic because, unlike
// the settings themselves, they can be read and changed from several threads.
std::atomic<bool> serverAddressTicketKeys{true};
std::atomic<bool> environmentPasswords{true};
std::atomic<bool> serverNamedWrites{true};

} // namespace

void ClientSettings::SetServerAddressTicketKeys(bool on)
{
    serverAddressTicketKeys.store(on);
}

bool ClientSettings::ServerAddressTicketKeys()
{
    return serverAddressTicketKeys.load();
}

void ClientSettings::SetEnvironmentPasswords(bool on)
{
    environmentPasswords.store(on);
}

bool ClientSettings::EnvironmentPasswords()
{
    return environmentPasswords.load();
}

void ClientSettings::SetServerNamedWrites(bool on)
{
    serverNamedWrites.store(on);
}

bool ClientSettings::ServerNamedWrites()
{
    return serverNamedWrites.load();
}

ClientSettings::ClientSettings(Environment *env, ClientSettingsSource *source)
    : env(env), source(source)
{
}

const char *ClientSettings::OsName()
{
    return osName;
}

const char *ClientSettings::DefaultProg()
{
    return defaultProg;
}

const char *ClientSettings::DefaultPort()
{
    return defaultPort;
}

// On a miss out keeps its old content, so callers can chain lookups on the same buffer. Any
// non-null value counts as found, even an empty one.
bool ClientSettings::FromEnvironment(const char *name, StrBuf &out)
{
    const char *value = env ? env->Get(name) : nullptr;
    if (!value) return false;
    out.Set(value);
    return true;
}

const StrPtr &ClientSettings::GetCharset()
{
    // A charset already set or ZVCHARSET wins over the variable named after the server. If neither
    // lookup finds one, charset stays empty and the next call searches again.
    if (charset.Length() || FromEnvironment("ZVCHARSET", charset)) return charset;
    FromEnvironment(GetCharsetVariable().Text(), charset);
    return charset;
}

const StrPtr &ClientSettings::GetLocale()
{
    if (!locale.Length())
    {
        if (env) env->GetLocale(locale);
        if (!locale.Length()) locale.Set("en_US.UTF-8");
    }
    return locale;
}

const StrPtr &ClientSettings::GetClient()
{
    if (client.Length() || FromEnvironment("ZVCLIENT", client)) return client;
    const StrPtr &h = GetHost();
    const char *dot = std::strchr(h.Text(), '.');
    // Only the part before the first dot becomes the client name: for host "build7.lab" the dot is
    // at offset 6, giving "build7". A name without a dot is taken whole.
    client.Set(h.Text(), dot ? static_cast<unsigned>(dot - h.Text()) : h.Length());
    return client;
}

const StrPtr &ClientSettings::GetClientPath()
{
    // The init root is returned without being copied into clientPath, so the server level is asked
    // again on each call until a path is set. Levels up to 38, or no source, give the empty
    // clientPath.
    if (clientPath.Length() || FromEnvironment("ZVCLIENTPATH", clientPath)) return clientPath;
    // Newer servers take the init root as the client path.
    if (source && source->SettingsServerLevel() > 38) return GetInitRoot();
    return clientPath;
}

const StrPtr &ClientSettings::GetTempPath()
{
    // The && chain stops at the first hit: a kept value, then TEMP, then TMP, and /tmp only when
    // all three miss.
    if (!tempPath.Length() && !FromEnvironment("TEMP", tempPath) &&
        !FromEnvironment("TMP", tempPath))
        tempPath.Set("/tmp");
    return tempPath;
}

const StrPtr &ClientSettings::GetCwd()
{
    // The directory is kept after the first call, so a later change of the process's directory
    // shows only through SetCwd.
    if (!cwd.Length()) HostInfo::GetCwd(cwd, env);
    return cwd;
}

const StrPtr &ClientSettings::GetHost()
{
    if (host.Length() || FromEnvironment("ZVHOST", host)) return host;
    if (HostInfo::GetHostName(host) && host.Length()) return host;
    // Drops whatever the failed name lookup may have left, so the address lookup starts from an
    // empty buffer.
    host.Clear();
    if (source && source->SettingsLocalAddress(host) && host.Length()) return host;
    // The placeholder is kept like a real name: later calls return it at the length test above,
    // even if a local address has become available since.
    host.Set("nohost");
    return host;
}

const StrPtr &ClientSettings::GetOs()
{
    if (!os.Length()) os.Set(osName);
    return os;
}

const StrPtr &ClientSettings::GetProg()
{
    if (!prog.Length()) prog.Set(defaultProg);
    return prog;
}

const StrPtr &ClientSettings::GetPort()
{
    if (!port.Length() && !FromEnvironment("ZVPORT", port)) port.Set(defaultPort);
    return port;
}

const StrPtr &ClientSettings::GetUser()
{
    if (!user.Length() && !FromEnvironment("ZVUSER", user))
    {
        if (!HostInfo::GetUserName(user, env) || !user.Length()) user.Set("nouser");
    }
    // Runs on every call because SetUser stores its text unchanged: "Ann Lee" is answered as
    // "Ann_Lee". Repeating it on a converted name changes nothing.
    StrUtil::ReplaceChar(user, ' ', '_');
    return user;
}

const StrPtr &ClientSettings::GetLanguage()
{
    if (!language.Length()) FromEnvironment("ZVLANGUAGE", language);
    return language;
}

const StrPtr &ClientSettings::GetTicketFile()
{
    if (!ticketFile.Length() && !FromEnvironment("ZVTICKETS", ticketFile))
        HostInfo::GetTicketFile(ticketFile, env);
    return ticketFile;
}

const StrPtr &ClientSettings::GetTrustFile()
{
    if (!trustFile.Length() && !FromEnvironment("ZVTRUST", trustFile))
        HostInfo::GetTrustFile(trustFile, env);
    return trustFile;
}

const StrPtr &ClientSettings::GetLoginSso()
{
    // Storing the word "unset" makes the setting non-empty, so later calls skip the search.
    // Callers have to compare with that word rather than test for an empty text.
    if (!loginSso.Length() && !FromEnvironment("ZVLOGINSSO", loginSso)) loginSso.Set("unset");
    return loginSso;
}

const StrPtr &ClientSettings::GetZeroSync()
{
    if (!zeroSync.Length() && !FromEnvironment("ZVZEROSYNC", zeroSync)) zeroSync.Set("unset");
    return zeroSync;
}

const StrPtr &ClientSettings::GetAltSync()
{
    if (!altSync.Length() && !FromEnvironment("ZVALTSYNC", altSync)) altSync.Set("unset");
    return altSync;
}

const StrPtr &ClientSettings::GetIgnoreFile()
{
    if (ignoreFile.Length() || FromEnvironment("ZVIGNORE", ignoreFile)) return ignoreFile;
    StrBuf home;
    if (env) env->GetHome(home);
    // Only the built-in list has $home replaced here; a value from SetIgnoreFile or ZVIGNORE is
    // returned as it stands. With home "/home/u" the third entry becomes "/home/u/.zvignore".
    StrUtil::ReplaceAll(ignoreFile, StrRef(ignoreDefault), StrRef("$home"), home);
    return ignoreFile;
}

const StrPtr &ClientSettings::GetCharsetVariable()
{
    // Built from the address in use each time: a client pointed at another
    // server must not read or store the first one's choice.
    StrBuf address(GetPort());
    // An equals sign separates name from value in an environment setting, so it cannot be part of
    // the name.
    StrUtil::ReplaceChar(address, '=', '@');
    // For port "localhost:1666" the result is "ZV_localhost:1666_CHARSET". The returned reference
    // is to a member that the next call rewrites.
    charsetVariable.Set("ZV_");
    charsetVariable << address << "_CHARSET";
    return charsetVariable;
}

const StrPtr &ClientSettings::GetInitRoot()
{
    if (!initRoot.Length()) FromEnvironment("ZVINITROOT", initRoot);
    return initRoot;
}

void ClientSettings::SetPassword(const StrPtr &v, bool explicitToo)
{
    password.Set(v);
    if (explicitToo) explicitPassword.Set(v);
    // An empty key equals an empty ticketKey, so without a ticket key GetPassword returns this
    // password at once. With one, a ticket found under that key replaces it, and otherwise this
    // password stays.
    passwordTicketKey.Clear();
}

const StrPtr &ClientSettings::GetPassword(const StrPtr *givenUser, bool noCache)
{
    // The cached password counts only for the ticket key it was found under; once SetTicketKey
    // names another, the lookup runs again.
    if (!noCache && password.Length() && passwordTicketKey == ticketKey) return password;

    StrBuf who;
    StrBuf converted;
    // A given user is used without charset translation; only the user setting goes through the
    // source. The lower-casing below applies to both, so "Ann" is looked up as "ann" on a
    // case-insensitive server.
    if (givenUser)
        who.Set(*givenUser);
    else if (source && source->SettingsUserForTickets(GetUser(), converted))
        who.Set(converted);
    else
        who.Set(GetUser());
    if (source && source->SettingsServerNoCase()) StrUtil::Lower(who);

    const StrPtr &path = GetTicketFile();
    if (ticketKey.Length())
    {
        TicketStore store(&path);
        if (const char *ticket = store.Lookup(ticketKey, who))
        {
            passwordTicketKey.Set(ticketKey);
            // The ticket is copied into password while the store that returned the pointer is
            // still in scope.
            password.Set(ticket);
        }
    }

    // The address is tried only while there is no password at all; one kept from an earlier call
    // or from SetPassword also skips this step.
    if (!password.Length())
    {
        const StrPtr &address = GetPort();
        TicketStore store(&path);
        if (const char *ticket = store.Lookup(address, who))
        {
            passwordTicketKey.Set(address);
            password.Set(ticket);
        }
    }

    // A password from the registry store counts only where the server
    // would accept a plain password anyway.
    if (env && EnvironmentPasswords())
    {
        const char *fromEnv = env->Get("ZVPASSWD");
        const int security = source ? source->SettingsServerSecurity() : 0;
        // Without a source the level is 0, so a registry value is accepted. From level 2 on, only
        // a ZVPASSWD from elsewhere passes.
        if (fromEnv && (security < 2 || !env->IsFromRegistry("ZVPASSWD")))
        {
            // A ticket or set password is not overwritten: the environment's value then goes to
            // explicitPassword, and only if that is still empty.
            if (!password.Length())
                password.Set(fromEnv);
            else if (!explicitPassword.Length())
                explicitPassword.Set(fromEnv);
        }
    }
    return password;
}

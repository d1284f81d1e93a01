// The connection settings of a Client: server address, user, workspace,
// password and ticket, charset, host, working directory and the rest.
//
// Each setting has a getter that answers the value the program set, else
// the matching variable of the Client's Environment (process environment,
// configuration files, environment file, registry store), else a built-in
// default.  A getter keeps what it found, so later calls answer the same
// without looking again.  The few settings that depend on the connection
// (the server's protocol level, its case and security modes, the local
// address) are asked of the owner through ClientSettingsSource.
//
// Used by one thread at a time, like the Client that holds it.

#pragma once

#include "support/strbuf.h"

class Environment;

// What the settings need to know about the connection they belong to.
class ClientSettingsSource
{
public:
    virtual ~ClientSettingsSource() = default;

    // The server's protocol level (0 until the server said).
    virtual int SettingsServerLevel() = 0;
    // Whether the server announced case-insensitive names.
    virtual bool SettingsServerNoCase() = 0;
    // The server's security level.
    virtual int SettingsServerSecurity() = 0;
    // The local end's address with name lookup; false when not connected.
    virtual bool SettingsLocalAddress(StrBuf &out) = 0;
    // The user setting in the charset of the wire, for the ticket lookup;
    // false when no translation applies (the text is used as it is).
    virtual bool SettingsUserForTickets(const StrPtr &user, StrBuf &out) = 0;
};

class ClientSettings
{
public:
    // Neither is owned; both must outlive the settings.  The environment
    // may be replaced later (SetEnvironment).
    ClientSettings(Environment *env, ClientSettingsSource *source);
    ClientSettings(const ClientSettings &) = delete;
    ClientSettings &operator=(const ClientSettings &) = delete;

    void SetEnvironment(Environment *e) { env = e; }

    // Getters: each fills its setting on first use (see the file comment).
    const StrPtr &GetCharset();
    const StrPtr &GetLocale();
    const StrPtr &GetClient();
    const StrPtr &GetClientPath();
    const StrPtr &GetTempPath();
    const StrPtr &GetCwd();
    const StrPtr &GetHost();
    const StrPtr &GetOs();
    const StrPtr &GetProg();
    const StrPtr &GetVersion() const { return version; }
    const StrPtr &GetPort();
    const StrPtr &GetTicketKey() const { return ticketKey; }
    const StrPtr &GetUser();
    const StrPtr &GetExplicitPassword() const { return explicitPassword; }
    const StrPtr &GetLanguage();
    const StrPtr &GetTicketFile();
    const StrPtr &GetTrustFile();
    const StrPtr &GetPromptText1() const { return promptText1; }
    const StrPtr &GetPromptText2() const { return promptText2; }
    const StrPtr &GetLoginSso();
    const StrPtr &GetZeroSync();
    const StrPtr &GetAltSync();
    const StrPtr &GetIgnoreFile();
    const StrPtr &GetSpare() const { return spare; }
    const StrPtr &GetCharsetVariable();
    const StrPtr &GetInitRoot();

    // The password: the cached one unless forbidden (noCache) or found
    // under another ticket key; else the ticket of (ticket key, user), else
    // of (server address, user), else ZVPASSWD.  user null means the user
    // setting.
    const StrPtr &GetPassword(const StrPtr *user = nullptr, bool noCache = false);

    // Setters.  The owner clears its pipelining flag where that applies.
    void SetCharset(const StrPtr &v) { charset.Set(v); }
    void SetClient(const StrPtr &v) { client.Set(v); }
    void SetCwd(const StrPtr &v) { cwd.Set(v); }
    void SetHost(const StrPtr &v) { host.Set(v); }
    void SetProg(const StrPtr &v) { prog.Set(v); }
    void SetVersion(const StrPtr &v) { version.Set(v); }
    void SetPort(const StrPtr &v) { port.Set(v); }
    void SetTicketKey(const StrPtr &v) { ticketKey.Set(v); }
    void SetUser(const StrPtr &v) { user.Set(v); }
    // Sets the password and forgets under which ticket key it was found;
    // with explicit, it also becomes the explicit password.
    void SetPassword(const StrPtr &v, bool explicitToo);
    void SetLanguage(const StrPtr &v) { language.Set(v); }
    void SetTicketFile(const StrPtr &v) { ticketFile.Set(v); }
    void SetTrustFile(const StrPtr &v) { trustFile.Set(v); }
    void SetPromptText1(const StrPtr &v) { promptText1.Set(v); }
    void SetPromptText2(const StrPtr &v) { promptText2.Set(v); }
    void ClearPromptTexts()
    {
        promptText1.Clear();
        promptText2.Clear();
    }
    void SetIgnoreFile(const StrPtr &v) { ignoreFile.Set(v); }
    void SetClientPath(const StrPtr &v) { clientPath.Set(v); }
    void SetSpare(const StrPtr &v) { spare.Set(v); }

    // Whether the address a server names in its ticket challenge
    // ("serverAddress") chooses the ticket, as it does by default; when off
    // (process-wide), the ticket is looked up under the address connected
    // to, so a server cannot make the client answer with another server's
    // ticket. An unattended program turns it off.
    static void SetServerAddressTicketKeys(bool on);
    static bool ServerAddressTicketKeys();

    // Whether ZVPASSWD of the environment (the process's, the settings
    // files', the registry store's) is a password the client may send, as
    // it is by default; when off (process-wide), only the ticket file and a
    // password set through the connection count. An unattended program,
    // which logs in with its ticket alone, turns it off.
    static void SetEnvironmentPasswords(bool on);
    static bool EnvironmentPasswords();

    // Whether a command that names no file of its own lets the server name
    // files to write inside the client roots and the temporary folders, as
    // it does by default; when off (process-wide), such a command admits no
    // file the server names, whatever roots the environment gives, and the
    // server's questions about local files are answered as for files that
    // are not there (clientfilepath.h). A program that keeps no workspace
    // files turns it off.
    static void SetServerNamedWrites(bool on);
    static bool ServerNamedWrites();

    // The identity texts of this build.
    static const char *OsName();
    static const char *DefaultProg();
    static const char *DefaultPort();

private:
    // The variable's value into out when it is set; whether it was.
    bool FromEnvironment(const char *name, StrBuf &out);

    Environment *env;
    ClientSettingsSource *source;

    // In the order the Client keeps them.
    StrBuf charset;
    StrBuf locale;
    StrBuf client;
    StrBuf clientPath;
    StrBuf tempPath;
    StrBuf cwd;
    StrBuf host;
    StrBuf os;
    StrBuf prog;
    StrBuf version;
    StrBuf port;
    StrBuf ticketKey;
    StrBuf user;
    StrBuf password;
    StrBuf explicitPassword;
    StrBuf passwordTicketKey;
    StrBuf language;
    StrBuf ticketFile;
    StrBuf trustFile;
    StrBuf promptText1;
    StrBuf promptText2;
    StrBuf loginSso;
    StrBuf zeroSync;
    StrBuf altSync;
    StrBuf ignoreFile;
    StrBuf spare;
    StrBuf charsetVariable;
    StrBuf initRoot;
};

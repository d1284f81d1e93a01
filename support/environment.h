// Setting variables (ZVPORT, ZVUSER, ZVCLIENT, ...) and the sources they
// come from.
//
// Environment resolves a variable from its sources in a fixed precedence,
// strongest first: a value the program set (Override), configuration files
// found walking up from the working directory (named by ZVCONFIG), the
// process environment, the environment file (ZVENVIRO or
// SetEnvironmentFile), the user's registry store, the machine's registry
// store with the pseudo-variables "CurrentVersion" and "CSDVersion".  Each
// answer is cached with the source that gave it until the cache is dropped
// or the variable is written.  Set writes a variable back to the
// environment file or the registry store.
//
// This platform has no service registry key: a service name only switches
// writes to the machine store and turns off the environment file.  The
// password ZVPASSWD is never written anywhere by Set.  Every "name=value"
// line of a configuration or environment file is also offered to the
// tunables (Debug::SetLevels), except the ones a file may not set.
//
// A configuration file is read only when it belongs to the effective user
// or to root and neither its group nor others may write it: whoever can
// write it chooses the server, the trust file and the TLS settings, and a
// file in a shared parent folder must not.  A file passed over is reported
// once per process as a warning on the error log.
//
// An Environment is used by one thread at a time.

#pragma once

#include <memory>
#include <vector>

#include "support/strarray.h"
#include "support/strbuf.h"

class Error;
class RegistryStore;

// One cached variable.
struct EnvironmentEntry
{
    StrBuf name;
    StrBuf value;
    int type = 8;  // an Environment::Source
    StrBuf origin; // the file that supplied the value; empty otherwise
};

class Environment
{
public:
    // Source types, strongest first.
    enum Source : int
    {
        SRC_OVERRIDE = 0,
        SRC_CONFIG = 1,
        SRC_SERVICE = 2,
        SRC_PROCESS = 3,
        SRC_ENVFILE = 4,
        SRC_USER = 5,
        SRC_MACHINE = 6,
        SRC_UNSET = 7,
        SRC_UNRESOLVED = 8
    };

    Environment();
    ~Environment();
    Environment(const Environment &) = delete;
    Environment &operator=(const Environment &) = delete;

    // The value, or null when the variable is unset or empty.  The text
    // stays valid until the variable's entry changes.
    const char *Get(const char *name);

    // The cache entry of name, resolved when it was not yet.
    EnvironmentEntry *Lookup(const char *name);

    // Whether the value came from a registry store.
    bool IsFromRegistry(const char *name);

    // Stores name=value persistently; an absent or empty value removes it.
    // Reports warnings and system errors in e.  ZVPASSWD is refused with
    // "Can't set registry on UNIX." (its removal is allowed).
    void Set(const char *name, const char *value, Error *e);

    // The program's own value for the life of this object: no source
    // replaces it (until SetCharSet drops the cache).
    void Override(const char *name, const char *value);

    // Reads the configuration files that apply to a working directory.
    void LoadConfigFiles(const StrPtr &directory);

    // The path of the last configuration file read, or "noconfig".
    const StrPtr &GetConfigFile();
    // Every configuration file the last LoadConfigFiles read, nearest first.
    const StrArray &GetConfigFiles() const { return configFiles; }
    // The ones it found and passed over as unsafe, nearest first.
    const StrArray &GetSkippedConfigFiles() const { return skippedConfigFiles; }

    // The charset names and values are exchanged in.  Setting it drops the
    // whole cache, overrides included.
    void SetCharSet(int charset);
    int GetCharSet() const { return charSet; }

    // An explicit environment file (null: fall back to ZVENVIRO).
    void SetEnvironmentFile(const char *path);
    // The environment file in use, empty when there is none.
    void GetEnvironmentFile(StrBuf &out);

    // A service name (with verify: whether its key can be opened, which on
    // this platform it cannot); null returns to the plain client.
    bool SetServiceName(const char *name, bool verify);
    static const char *GetServiceName();

    // The home directory: HOME through all sources, else the password
    // database's; one trailing "/" goes.  False when it is empty.
    bool GetHome(StrBuf &out);

    // The C library's current locale name; out stays as it was when none.
    void GetLocale(StrBuf &out);

    // Whether Set knows the name (the recognised list, or ZV_..._CHARSET).
    static bool IsKnownName(const char *name);

private:
    void CreateCache();
    EnvironmentEntry *Find(const char *name);
    void DropEntries(int weakestKept);
    void Resolve(EnvironmentEntry &entry);
    void ExpandHome(EnvironmentEntry &entry);
    bool EnvironmentFilePath(StrBuf &out);
    void LoadEnvironmentFile();
    void LoadSettingsFile(const StrPtr &path, int type);
    bool WriteEnvironmentFile(const StrPtr &path, const char *name, const char *value, Error *e);
    bool HiddenByProcess(const char *name);

    std::unique_ptr<std::vector<std::unique_ptr<EnvironmentEntry>>> cache;
    StrBuf configFile;
    StrArray configFiles;
    StrArray skippedConfigFiles;
    StrBuf environmentFile;
    bool explicitEnvironmentFile = false;
    StrBuf serviceName;
    RegistryStore *writeRoot;
    std::unique_ptr<RegistryStore> userRoot;
    std::unique_ptr<RegistryStore> machineRoot;
    StrBuf serviceKeyPath;
    int charSet = 0;
};

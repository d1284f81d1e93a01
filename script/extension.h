// Client extensions: one loaded script with its own host and engine.
//
// Extension adds to the script host what describes its caller and an
// engine-specific part that runs named callbacks and converts their
// results.  ExtensionClient is the extension the loader (extensionloader.h)
// makes for each script file; its Lua part installs the client-extension
// API in Vorla.Core.Client ("Action", "ClientMsg", "ClientError",
// "ClientPrompt", "GetVar") and the bridge to the script's "loginSSO".

#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/zvscript.h"

class Client;
class ClientUser;

// What an extension knows about its caller.
class ExtensionCallerData
{
public:
    virtual ~ExtensionCallerData() = default;

    // Called when one of the extension's callbacks failed.
    std::function<void()> callbackFailed = [] {};
};

// The client's caller data.
class ExtensionCallerDataC : public ExtensionCallerData
{
public:
    using LoginSSO = std::function<int(StrBuf &data, StrBuf &result, int argc,
                                       const std::vector<std::string> &argv,
                                       const std::map<std::string, std::string> &vars, Error *e)>;

    std::string func;           // the command whose hook runs ("func" of GetVar)
    std::string sourcePath;     // the script file; %extName% in messages
    Client *client = nullptr;   // not owned
    ClientUser *user = nullptr; // the command's, only while a hook runs
    LoginSSO loginSSO;          // installed by the client-extension set-up
};

class Extension : public zvscript
{
public:
    class extImpl;
    class extImpl53;

    // What a callback can give: none (empty), a map from text to text, a
    // bool, an int or a text.
    using Value = std::any;
    using Map = std::map<std::string, std::string>;

    Extension(int engineNumber, int apiVersion, std::unique_ptr<ExtensionCallerData> callerData,
              Error *e);
    ~Extension() override;

    virtual void setup(Error *e);
    Value RunCallBack(const char *name, Error *e);

    ExtensionCallerData *CallerData() const { return callerData.get(); }
    extImpl *Impl() const { return ext.get(); }

protected:
    // Declared first, so the caller data goes before it.
    std::unique_ptr<extImpl> ext;
    std::unique_ptr<ExtensionCallerData> callerData;
};

class Extension::extImpl
{
public:
    explicit extImpl(Extension *extension) : extension(extension) {}
    virtual ~extImpl() = default;
    virtual void setup(Error *e) = 0;
    virtual Value RunCallBack(const char *name, Error *e) = 0;

protected:
    Extension *extension;
};

class Extension::extImpl53 : public Extension::extImpl
{
public:
    using extImpl::extImpl;
    void setup(Error *) override {}
    Value RunCallBack(const char *name, Error *e) override;
};

class ExtensionClient : public Extension
{
public:
    class extImpl53client;

    ExtensionClient(int engineNumber, int apiVersion,
                    std::unique_ptr<ExtensionCallerDataC> callerData, Error *e);

    ExtensionCallerDataC *ClientData() const
    {
        return static_cast<ExtensionCallerDataC *>(callerData.get());
    }

    // Takes "EnableExtensions" and "DisableExtensions" out of the script
    // API before the script runs.
    void RemoveExtensionSwitches();
};

// The client-extension API set-up (extensionclientapi.cpp).
class ExtensionClient::extImpl53client : public Extension::extImpl53
{
public:
    explicit extImpl53client(ExtensionClient *client) : extImpl53(client), client(client) {}
    void setup(Error *e) override;

    // The bridge to the script's "loginSSO".
    int LoginSSO(StrBuf &data, StrBuf &result, int argc, const std::vector<std::string> &argv,
                 const std::map<std::string, std::string> &vars, Error *e);

private:
    ExtensionClient *client;
};

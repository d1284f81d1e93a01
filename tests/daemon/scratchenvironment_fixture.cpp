// ScratchEnvironment (see scratchenvironment_fixture.h).

#include "scratchenvironment_fixture.h"

#include "support/registrystore.h"

namespace DaemonTest
{

// Every change to the environment goes through set, which records the earlier value first, so that
// the destructor can undo it.
ScratchEnvironment::ScratchEnvironment()
{
    set("HOME", folder.path());
    set(RegistryStore::testPathVariable, folder.filePath("registry"));
    set("ZVTICKETS", folder.filePath("tickets"));
    set("ZVTRUST", folder.filePath("trust"));
    set("ZVENVIRO", folder.filePath("no-enviro"));
    // A null QString makes set remove the variable; an empty but non-null one would leave it
    // defined.
    for (const char *name : {"ZVCONFIG", "ZVPORT", "ZVCLIENT", "ZVUSER", "ZVPASSWD"})
        set(name, QString());
}

ScratchEnvironment::~ScratchEnvironment()
{
    // Newest first: a variable set twice ends with its oldest saved value, the one from before
    // this object.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    {
        if (it->second.isNull())
            qunsetenv(it->first.c_str());
        else
            qputenv(it->first.c_str(), it->second);
    }
}

void ScratchEnvironment::set(const char *name, const QString &value)
{
    saved.push_back({name, qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toUtf8());
}

} // namespace DaemonTest

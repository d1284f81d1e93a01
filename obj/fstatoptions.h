// The option words of an fstat command, described as bit sets: the output
// ("-O"), restriction ("-R"), sort ("-S") and directory ("-D") letters. The
// file manager, the shelved files and the pending change build their fstat
// arguments through it and add paths and revisions themselves. The
// workspace letter "c" appears only when the caller works against a client
// workspace (client mode 1). A plain value.

#pragma once

#include <QStringList>

namespace Obj
{

class FstatOptions
{
public:
    enum ClientMode
    {
        ClientModeUnset = 0,
        ClientModeWorkspace = 1,
        ClientModeNoWorkspace = 2
    };

    // Output bits, in the order of their letters f l h p r s L.
    enum OutputFlag
    {
        OutputFileInfo = 1,
        OutputLocalPath = 2,
        OutputHeadDetails = 4,
        OutputPermissions = 8,
        OutputResolveRecords = 16,
        OutputShelved = 32,
        OutputLocks = 64
    };

    // Restriction bits, in the order of their letters c h n o r s u.
    enum RestrictFlag
    {
        RestrictClient = 1,
        RestrictHave = 2,
        RestrictNotHead = 4,
        RestrictOpened = 8,
        RestrictResolved = 16,
        RestrictShelved = 32,
        RestrictUnresolved = 64
    };

    FstatOptions() = default;

    void setClientMode(bool workspace)
    {
        clientMode = workspace ? ClientModeWorkspace : ClientModeNoWorkspace;
    }
    void setOutputFlags(int flags) { outputFlags = flags; }
    void setRestrictFlags(int flags) { restrictFlags = flags; }
    // Nothing in the system sorts or lists directories; these stay for
    // callers that do.
    void setSortFlags(int flags) { sortFlags = flags; }
    void setDirectoryFlags(int flags) { directoryFlags = flags; }

    // The words in the order output, restriction, sort, directory; each
    // option gives at most one word, none when it has no letter.
    QStringList arguments() const;

private:
    qint32 clientMode = ClientModeUnset;
    qint32 outputFlags = 0;
    qint32 restrictFlags = 0;
    qint32 sortFlags = 0;
    qint32 directoryFlags = 0;
};

} // namespace Obj

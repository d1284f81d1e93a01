// The recording stash of the change, workspace and stream tests (see
// changestash_fixture.h).

#include "changestash_fixture.h"

#include "op/operation.h"

namespace ObjTest
{

// Sets up user, port and workspace along with protocol level 52, which a test can change through
// setServerLevel. Operations are kept because kept() looks them up after they were sent.
ChangeStash::ChangeStash(const QString &port, const QString &client)
    : TestStash(QStringLiteral("bob"), port)
{
    changeConfig.setUser(QStringLiteral("bob"));
    changeConfig.setPort(port);
    changeConfig.setClient(client);
    protocol.setLevel(52);
    setKeepsOperations(true);
    setMakesServers(true);
}

Op::Operation *ChangeStash::kept(const QString &linePrefix) const
{
    // Walks backwards, so a command sent twice yields its latest operation. Without a match the
    // result is null, which callers have to check.
    for (auto it = operations.crbegin(); it != operations.crend(); ++it)
    {
        if ((*it)->commandLine().startsWith(linePrefix)) return *it;
    }
    return nullptr;
}

QStringList ChangeStash::commandsOf(const QString &word) const
{
    QStringList found;
    const QString prefix = QStringLiteral("zv ") + word;
    for (const QString &line : commands)
    {
        // Matches whole words: "describe" finds "zv describe -s 1" but not "zv describes".
        if (line == prefix || line.startsWith(prefix + QLatin1Char(' '))) found.append(line);
    }
    return found;
}

Op::TagDict record(std::initializer_list<std::pair<const char *, QString>> entries)
{
    Op::TagDict result;
    for (const auto &entry : entries)
        result.insert(QString::fromUtf8(entry.first), entry.second);
    return result;
}

} // namespace ObjTest

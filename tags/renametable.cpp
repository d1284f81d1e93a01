// The rename tables of the list commands (renametable.h). Each row is one
// pair: the name the server sends, the field name of the server's form.

#include "tags/renametable.h"

namespace Tags
{

namespace
{

// The trailing empty pair ends the table: the lookup walks from the first row and has no length to
// stop at, so without it the walk would run past the array. New rows go before it.
constexpr RenamePair branchesPairs[] = {
    {u"branch", u"Branch"},
    {},
};

// Two received names may share one stored name, as "type" and "changeType" do here. A received
// name repeated in a second row would have no effect there, because the search stops at the first
// match.
constexpr RenamePair changesPairs[] = {
    {u"change", u"Change"},   {u"time", u"Date"},
    {u"client", u"Client"},   {u"user", u"User"},
    {u"status", u"Status"},   {u"type", u"Type"},
    {u"changeType", u"Type"}, {u"desc", u"Description"},
    {u"stream", u"Stream"},   {},
};

constexpr RenamePair clientsPairs[] = {
    {u"client", u"Client"},
    {},
};

constexpr RenamePair depotsPairs[] = {
    {u"name", u"Depot"}, {u"time", u"Date"},        {u"type", u"Type"},
    {u"map", u"Map"},    {u"desc", u"Description"}, {},
};

constexpr RenamePair describePairs[] = {
    {u"change", u"Change"},   {u"time", u"Date"},        {u"client", u"Client"},
    {u"user", u"User"},       {u"status", u"Status"},    {u"type", u"Type"},
    {u"changeType", u"Type"}, {u"desc", u"Description"}, {},
};

constexpr RenamePair groupsPairs[] = {
    {u"group", u"Group"},
    {u"maxResults", u"MaxResults"},
    {u"maxScanRows", u"MaxScanRows"},
    {u"maxLockTime", u"MaxLockTime"},
    {u"maxOpenFiles", u"MaxOpenFiles"},
    {u"timeout", u"Timeout"},
    {u"desc", u"Description"},
    {},
};

constexpr RenamePair labelsPairs[] = {
    {u"label", u"Label"},
    {},
};

constexpr RenamePair openedPairs[] = {
    {u"change", u"Change"},
    {u"client", u"Client"},
    {u"user", u"User"},
    {},
};

constexpr RenamePair streamsPairs[] = {
    {u"desc", u"Description"},
    {},
};

// This row lowers the first letter where the other tables raise it; the comparison is
// case-sensitive, so a received "passwordChange" matches no row and keeps its name.
constexpr RenamePair usersPairs[] = {
    {u"PasswordChange", u"passwordChange"},
    {},
};

constexpr RenameTable branchesTable(branchesPairs);
constexpr RenameTable changesTable(changesPairs);
constexpr RenameTable clientsTable(clientsPairs);
constexpr RenameTable depotsTable(depotsPairs);
constexpr RenameTable describeTable(describePairs);
constexpr RenameTable groupsTable(groupsPairs);
constexpr RenameTable labelsTable(labelsPairs);
constexpr RenameTable openedTable(openedPairs);
constexpr RenameTable streamsTable(streamsPairs);
constexpr RenameTable usersTable(usersPairs);

// Ties a command word to a table it does not own; both have static storage, so a pointer handed
// out by forCommand stays valid while the program runs.
struct CommandTable
{
    QStringView command;
    const RenameTable *table;
};

// "clients" and "workspaces" share one table.
constexpr CommandTable commandTables[] = {
    {u"branches", &branchesTable},  {u"changes", &changesTable}, {u"clients", &clientsTable},
    {u"workspaces", &clientsTable}, {u"depots", &depotsTable},   {u"describe", &describeTable},
    {u"groups", &groupsTable},      {u"labels", &labelsTable},   {u"opened", &openedTable},
    {u"streams", &streamsTable},    {u"users", &usersTable},
};

} // namespace

// Scans the commands in order for an exact, case-sensitive match: "workspaces" yields the clients
// table, while "Changes" or an empty word yields null.
const RenameTable *RenameTable::forCommand(QStringView command)
{
    for (const CommandTable &entry : commandTables)
        if (entry.command == command) return entry.table;
    return nullptr;
}

// Walks the rows up to the empty pair. With the changes table "desc" gives "Description", while
// "Change" equals no received name and comes back unchanged. An empty name also comes back as it
// is, since the loop ends before comparing the empty pair.
QString RenameTable::storedName(const QString &received) const
{
    for (const RenamePair *pair = rows; !pair->received.isEmpty(); ++pair)
        if (pair->received == received)
            // The stored names are literals that live as long as the program:
            // the key refers to them instead of copying.
            return QString::fromRawData(pair->stored.data(), pair->stored.size());
    return received;
}

} // namespace Tags

// The command words of the operation types and the reverse lookup
// (optypes.h). Both are plain tables, one row per word.

#include "op/optypes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Op
{

namespace
{

// Indexed by the type's number.
const char *const commandWords[] = {
    "add",          // OT_Add
    "admin",        // OT_Admin
    "annotate",     // OT_Annotate
    "archive",      // OT_Archive
    "attrib",       // OT_Attribute
    "branch",       // OT_Branch
    "branches",     // OT_Branches
    "",             // OT_Broker
    "browse",       // OT_Browse
    "change",       // OT_Change
    "changes",      // OT_Changes
    "client",       // OT_Client
    "clients",      // OT_Clients
    "clone",        // OT_Clone
    "configure",    // OT_Configure
    "copy",         // OT_Copy
    "copy",         // OT_CopyStreamSpec
    "counter",      // OT_Counter
    "counters",     // OT_Counters
    "cstat",        // OT_Cstat
    "dbschema",     // OT_Dbschema
    "dbstat",       // OT_Dbstat
    "delete",       // OT_Delete
    "depot",        // OT_Depot
    "depots",       // OT_Depots
    "describe",     // OT_Describe
    "diff",         // OT_Diff
    "diff2",        // OT_Diff2
    "dirs",         // OT_Dirs
    "diskspace",    // OT_Diskspace
    "edit",         // OT_Edit
    "export",       // OT_Export
    "fetch",        // OT_Fetch
    "filelog",      // OT_Filelog
    "files",        // OT_Files
    "fix",          // OT_Fix
    "fixes",        // OT_Fixes
    "fstat",        // OT_Fstat
    "grep",         // OT_Grep
    "group",        // OT_Group
    "groups",       // OT_Groups
    "have",         // OT_Have
    "help",         // OT_Help
    "info",         // OT_Info
    "integrate",    // OT_Integrate
    "integrated",   // OT_Integrated
    "interchanges", // OT_Interchanges
    "istat",        // OT_Istat
    "job",          // OT_Job
    "jobs",         // OT_Jobs
    "key",          // OT_Key
    "keys",         // OT_Keys
    "label",        // OT_Label
    "labels",       // OT_Labels
    "license",      // OT_License
    "list",         // OT_List
    "lock",         // OT_Lock
    "lockstat",     // OT_Lockstat
    "logger",       // OT_Logger
    "login",        // OT_Login
    "logout",       // OT_Logout
    "logstat",      // OT_Logstat
    "logtail",      // OT_Logtail
    "monitor",      // OT_Monitor
    "merge",        // OT_Merge
    "merge",        // OT_MergeStreamSpec
    "move",         // OT_Move
    "obliterate",   // OT_Obliterate
    "opened",       // OT_Opened
    "passwd",       // OT_Passwd
    "populate",     // OT_Populate
    "print",        // OT_Print
    "property",     // OT_Property
    "protect",      // OT_Protect
    "protects",     // OT_Protects
    "prune",        // OT_Prune
    "push",         // OT_Push
    "reconcile",    // OT_Reconcile
    "reload",       // OT_Reload
    "remote",       // OT_Remote
    "remotes",      // OT_Remotes
    "renameclient", // OT_RenameClient
    "reopen",       // OT_Reopen
    "replicate",    // OT_Replicate
    "repo",         // OT_Repo
    "repos",        // OT_Repos
    "resolve",      // OT_Resolve
    "resolved",     // OT_Resolved
    "restore",      // OT_Restore
    "resubmit",     // OT_Resubmit
    "revert",       // OT_Revert
    "review",       // OT_Review
    "reviews",      // OT_Reviews
    "shelve",       // OT_Shelve
    "sizes",        // OT_Sizes
    "snap",         // OT_Snap
    "spec",         // OT_Spec
    "stream",       // OT_Stream
    "stream",       // OT_StreamConvert
    "stream",       // OT_StreamConvertSparse
    "streamlog",    // OT_Streamlog
    "streams",      // OT_Streams
    "submit",       // OT_Submit
    "switch",       // OT_Switch
    "sync",         // OT_Sync
    "tag",          // OT_Tag
    "graph",        // OT_Graph
    "",             // OT_Tickets
    "triggers",     // OT_Triggers
    "topology",     // OT_Topology
    "trust",        // OT_Trust
    "typemap",      // OT_Typemap
    "undo",         // OT_Undo
    "unload",       // OT_Unload
    "unlock",       // OT_Unlock
    "unshelve",     // OT_Unshelve
    "user",         // OT_User
    "users",        // OT_Users
    "verify",       // OT_Verify
    "where",        // OT_Where
    "workspace",    // OT_Workspace
    "workspaces",   // OT_Workspaces
};
static_assert(std::size(commandWords) == operationTypeCount);

struct NamedType
{
    const char *word;
    OperationType type;
};

// Sorted by word for the binary search. The words a type runs but which do
// not map back ("attrib", "browse", "diskspace", "snap", "topology",
// "trust") are absent; a few older words are present in their place.
const NamedType typesByWord[] = {
    {"add", OpTypes_h::OT_Add},
    {"admin", OpTypes_h::OT_Admin},
    {"annotate", OpTypes_h::OT_Annotate},
    {"archive", OpTypes_h::OT_Archive},
    {"attribute", OpTypes_h::OT_Attribute},
    {"branch", OpTypes_h::OT_Branch},
    {"branches", OpTypes_h::OT_Branches},
    {"broker", OpTypes_h::OT_Broker},
    {"change", OpTypes_h::OT_Change},
    {"changelist", OpTypes_h::OT_Change},
    {"changelists", OpTypes_h::OT_Changes},
    {"changes", OpTypes_h::OT_Changes},
    {"client", OpTypes_h::OT_Client},
    {"clients", OpTypes_h::OT_Clients},
    {"clone", OpTypes_h::OT_Clone},
    {"configure", OpTypes_h::OT_Configure},
    {"copy", OpTypes_h::OT_Copy},
    {"counter", OpTypes_h::OT_Counter},
    {"counters", OpTypes_h::OT_Counters},
    {"cstat", OpTypes_h::OT_Cstat},
    {"dbschema", OpTypes_h::OT_Dbschema},
    {"dbstat", OpTypes_h::OT_Dbstat},
    {"delete", OpTypes_h::OT_Delete},
    {"depot", OpTypes_h::OT_Depot},
    {"depots", OpTypes_h::OT_Depots},
    {"describe", OpTypes_h::OT_Describe},
    {"diff", OpTypes_h::OT_Diff},
    {"diff2", OpTypes_h::OT_Diff2},
    {"dirs", OpTypes_h::OT_Dirs},
    {"edit", OpTypes_h::OT_Edit},
    {"export", OpTypes_h::OT_Export},
    {"fetch", OpTypes_h::OT_Fetch},
    {"filelog", OpTypes_h::OT_Filelog},
    {"files", OpTypes_h::OT_Files},
    {"fix", OpTypes_h::OT_Fix},
    {"fixes", OpTypes_h::OT_Fixes},
    {"fstat", OpTypes_h::OT_Fstat},
    {"graph", OpTypes_h::OT_Graph},
    {"grep", OpTypes_h::OT_Grep},
    {"group", OpTypes_h::OT_Group},
    {"groups", OpTypes_h::OT_Groups},
    {"have", OpTypes_h::OT_Have},
    {"help", OpTypes_h::OT_Help},
    {"info", OpTypes_h::OT_Info},
    {"integ", OpTypes_h::OT_Integrate},
    {"integrate", OpTypes_h::OT_Integrate},
    {"integrated", OpTypes_h::OT_Integrated},
    {"interchanges", OpTypes_h::OT_Interchanges},
    {"istat", OpTypes_h::OT_Istat},
    {"job", OpTypes_h::OT_Job},
    {"jobs", OpTypes_h::OT_Jobs},
    {"key", OpTypes_h::OT_Key},
    {"keys", OpTypes_h::OT_Keys},
    {"label", OpTypes_h::OT_Label},
    {"labels", OpTypes_h::OT_Labels},
    {"license", OpTypes_h::OT_License},
    {"list", OpTypes_h::OT_List},
    {"lock", OpTypes_h::OT_Lock},
    {"lockstat", OpTypes_h::OT_Lockstat},
    {"logger", OpTypes_h::OT_Logger},
    {"login", OpTypes_h::OT_Login},
    {"logout", OpTypes_h::OT_Logout},
    {"logstat", OpTypes_h::OT_Logstat},
    {"logtail", OpTypes_h::OT_Logtail},
    {"merge", OpTypes_h::OT_Merge},
    {"monitor", OpTypes_h::OT_Monitor},
    {"move", OpTypes_h::OT_Move},
    {"obliterate", OpTypes_h::OT_Obliterate},
    {"opened", OpTypes_h::OT_Opened},
    {"passwd", OpTypes_h::OT_Passwd},
    {"populate", OpTypes_h::OT_Populate},
    {"print", OpTypes_h::OT_Print},
    {"property", OpTypes_h::OT_Property},
    {"protect", OpTypes_h::OT_Protect},
    {"protects", OpTypes_h::OT_Protects},
    {"prune", OpTypes_h::OT_Prune},
    {"push", OpTypes_h::OT_Push},
    {"reconcile", OpTypes_h::OT_Reconcile},
    {"reload", OpTypes_h::OT_Reload},
    {"remote", OpTypes_h::OT_Remote},
    {"remotes", OpTypes_h::OT_Remotes},
    {"renameclient", OpTypes_h::OT_RenameClient},
    {"reopen", OpTypes_h::OT_Reopen},
    {"replicate", OpTypes_h::OT_Replicate},
    {"repo", OpTypes_h::OT_Repo},
    {"repos", OpTypes_h::OT_Repos},
    {"resolve", OpTypes_h::OT_Resolve},
    {"resolved", OpTypes_h::OT_Resolved},
    {"restore", OpTypes_h::OT_Restore},
    {"resubmit", OpTypes_h::OT_Resubmit},
    {"revert", OpTypes_h::OT_Revert},
    {"review", OpTypes_h::OT_Review},
    {"reviews", OpTypes_h::OT_Reviews},
    {"shelve", OpTypes_h::OT_Shelve},
    {"sizes", OpTypes_h::OT_Sizes},
    {"spec", OpTypes_h::OT_Spec},
    {"stream", OpTypes_h::OT_Stream},
    {"streamlog", OpTypes_h::OT_Streamlog},
    {"streams", OpTypes_h::OT_Streams},
    {"submit", OpTypes_h::OT_Submit},
    {"switch", OpTypes_h::OT_Switch},
    {"sync", OpTypes_h::OT_Sync},
    {"tag", OpTypes_h::OT_Tag},
    {"tickets", OpTypes_h::OT_Tickets},
    {"triggers", OpTypes_h::OT_Triggers},
    {"typemap", OpTypes_h::OT_Typemap},
    {"undo", OpTypes_h::OT_Undo},
    {"unload", OpTypes_h::OT_Unload},
    {"unlock", OpTypes_h::OT_Unlock},
    {"unshelve", OpTypes_h::OT_Unshelve},
    {"user", OpTypes_h::OT_User},
    {"users", OpTypes_h::OT_Users},
    {"verify", OpTypes_h::OT_Verify},
    {"where", OpTypes_h::OT_Where},
    {"workspace", OpTypes_h::OT_Workspace},
    {"workspaces", OpTypes_h::OT_Workspaces},
};
static_assert(std::size(typesByWord) == 116);

} // namespace

QString operationTypeName(OperationType type)
{
    const int index = static_cast<int>(type);
    if (index < 0 || index >= operationTypeCount) return QString();
    return QString::fromLatin1(commandWords[index]);
}

OperationType operationTypeFromName(const QString &name)
{
    // Every word is ASCII, so a character Latin-1 cannot hold cannot match.
    const QByteArray word = name.toLatin1();
    if (word.contains('\0')) return OpTypes_h::OT_Invalid;
    const auto end = std::end(typesByWord);
    const auto found = std::lower_bound(std::begin(typesByWord), end, word,
                                        [](const NamedType &row, const QByteArray &w)
                                        { return std::strcmp(row.word, w.constData()) < 0; });
    if (found == end || word != found->word) return OpTypes_h::OT_Invalid;
    return found->type;
}

} // namespace Op

#include "moc_optypes.cpp"

// The operation types: every server command the framework runs is an
// operation of one of these types. The numbers are used as numbers in
// switches across the layer, so the order is fixed (and not alphabetical in
// places). The namespace is known to the meta-object system so that the
// enumerators print by name and serve as property values.

#pragma once

#include <QObject>
#include <QString>

namespace Op
{

namespace OpTypes_h
{
Q_NAMESPACE

enum OperationType
{
    OT_Invalid = -1,
    OT_Add = 0,
    OT_Admin = 1,
    OT_Annotate = 2,
    OT_Archive = 3,
    OT_Attribute = 4,
    OT_Branch = 5,
    OT_Branches = 6,
    OT_Broker = 7,
    OT_Browse = 8,
    OT_Change = 9,
    OT_Changes = 10,
    OT_Client = 11,
    OT_Clients = 12,
    OT_Clone = 13,
    OT_Configure = 14,
    OT_Copy = 15,
    OT_CopyStreamSpec = 16,
    OT_Counter = 17,
    OT_Counters = 18,
    OT_Cstat = 19,
    OT_Dbschema = 20,
    OT_Dbstat = 21,
    OT_Delete = 22,
    OT_Depot = 23,
    OT_Depots = 24,
    OT_Describe = 25,
    OT_Diff = 26,
    OT_Diff2 = 27,
    OT_Dirs = 28,
    OT_Diskspace = 29,
    OT_Edit = 30,
    OT_Export = 31,
    OT_Fetch = 32,
    OT_Filelog = 33,
    OT_Files = 34,
    OT_Fix = 35,
    OT_Fixes = 36,
    OT_Fstat = 37,
    OT_Grep = 38,
    OT_Group = 39,
    OT_Groups = 40,
    OT_Have = 41,
    OT_Help = 42,
    OT_Info = 43,
    OT_Integrate = 44,
    OT_Integrated = 45,
    OT_Interchanges = 46,
    OT_Istat = 47,
    OT_Job = 48,
    OT_Jobs = 49,
    OT_Key = 50,
    OT_Keys = 51,
    OT_Label = 52,
    OT_Labels = 53,
    OT_License = 54,
    OT_List = 55,
    OT_Lock = 56,
    OT_Lockstat = 57,
    OT_Logger = 58,
    OT_Login = 59,
    OT_Logout = 60,
    OT_Logstat = 61,
    OT_Logtail = 62,
    OT_Monitor = 63,
    OT_Merge = 64,
    OT_MergeStreamSpec = 65,
    OT_Move = 66,
    OT_Obliterate = 67,
    OT_Opened = 68,
    OT_Passwd = 69,
    OT_Populate = 70,
    OT_Print = 71,
    OT_Property = 72,
    OT_Protect = 73,
    OT_Protects = 74,
    OT_Prune = 75,
    OT_Push = 76,
    OT_Reconcile = 77,
    OT_Reload = 78,
    OT_Remote = 79,
    OT_Remotes = 80,
    OT_RenameClient = 81,
    OT_Reopen = 82,
    OT_Replicate = 83,
    OT_Repo = 84,
    OT_Repos = 85,
    OT_Resolve = 86,
    OT_Resolved = 87,
    OT_Restore = 88,
    OT_Resubmit = 89,
    OT_Revert = 90,
    OT_Review = 91,
    OT_Reviews = 92,
    OT_Shelve = 93,
    OT_Sizes = 94,
    OT_Snap = 95,
    OT_Spec = 96,
    OT_Stream = 97,
    OT_StreamConvert = 98,
    OT_StreamConvertSparse = 99,
    OT_Streamlog = 100,
    OT_Streams = 101,
    OT_Submit = 102,
    OT_Switch = 103,
    OT_Sync = 104,
    OT_Tag = 105,
    OT_Graph = 106,
    OT_Tickets = 107,
    OT_Triggers = 108,
    OT_Topology = 109,
    OT_Trust = 110,
    OT_Typemap = 111,
    OT_Undo = 112,
    OT_Unload = 113,
    OT_Unlock = 114,
    OT_Unshelve = 115,
    OT_User = 116,
    OT_Users = 117,
    OT_Verify = 118,
    OT_Where = 119,
    OT_Workspace = 120,
    OT_Workspaces = 121,
};
Q_ENUM_NS(OperationType)

// The highest permission the user holds on the server, as the protections
// sniffer learns it. Callers compare single values, so the numbers are fixed.
enum MaxPerm
{
    MP_Unknown = 0,
    MP_None = 1,
    MP_Unset = 2,
    MP_List = 3,
    MP_Read = 4,
    MP_Open = 5,
    MP_Write = 6,
    MP_Admin = 7,
    MP_Super = 8,
    MP_Review = 9,
    MP_Owner = 10,
};
Q_ENUM_NS(MaxPerm)

// How far a connection check goes: each value includes the steps before it.
enum CheckConnectionRequest
{
    CCR_None = 0,
    CCR_CheckPort = 1,
    CCR_CheckUser = 2,
    CCR_CheckPassword = 3,
    CCR_CheckClient = 4,
};
Q_ENUM_NS(CheckConnectionRequest)

// The verdict of a connection check; only CCS_Ok lets the connection be
// used. The numbers are fixed (11 is not used).
enum CheckConnectionStatus
{
    CCS_GeneralError = 0,
    CCS_UnicodeServerNeedsCharset = 1,
    CCS_NoSuchUser = 2,
    CCS_InvalidPassword = 3,
    CCS_WeakPassword = 4,
    CCS_NeedPassword = 5,
    CCS_LdapLogin = 6,
    CCS_NoSuchClient = 7,
    CCS_ClientLockedHost = 8,
    CCS_ClientNoValidRoot = 9,
    CCS_ClientIsUnloaded = 10,
    CCS_ServerTooOld = 12,
    CCS_ClientTooOld = 13,
    CCS_ClientStreamIsUnloaded = 14,
    CCS_NoDvcsRoot = 15,
    CCS_MFALogin = 16,
    CCS_Ok = 17,
};
Q_ENUM_NS(CheckConnectionStatus)

} // namespace OpTypes_h

using OperationType = OpTypes_h::OperationType;
using MaxPerm = OpTypes_h::MaxPerm;
using CheckConnectionRequest = OpTypes_h::CheckConnectionRequest;
using CheckConnectionStatus = OpTypes_h::CheckConnectionStatus;

// The number of operation types (OT_Add up to OT_Workspaces).
inline constexpr int operationTypeCount = 122;

// The server command word of a type; empty for OT_Broker (whose task
// carries its own word), OT_Tickets, OT_Invalid and values out of range.
QString operationTypeName(OperationType type);
// The type of a command word (exact, case-sensitive); OT_Invalid for any
// word not known. A word shared by several types gives the first of them.
OperationType operationTypeFromName(const QString &name);

} // namespace Op

// The catalogue of settings and their defaults (prefs.h). A caller that
// reads a setting takes its default from here; since a stored value of
// another type reads as the default, the table also fixes each type.

#include "coreutil/prefs.h"

namespace
{

// One row of the per-integration-type tables; an invalid value means the
// type has no such entry.
struct IntegrationRow
{
    // The path below the integration type's own list, without file or type name; integrationTable
    // puts those in front.
    const char *keyPath;
    // The three columns are separate because the defaults differ: AutoSubmit is false for merge
    // and copy but true for branch.
    QVariant merge;
    QVariant copy;
    QVariant branch;
};

// Builds the nested table of one integration type: column 0 takes the merge values, 1 the copy
// values and any other number the branch values. The result is stored in the main catalogue under
// the type's name, so a caller first fetches "Merge", "Copy" or "Branch" and then looks up the
// setting in the hash it gets.
QVariantHash integrationTable(int column)
{
    // An empty {} is an invalid QVariant and marks a setting the type does not have; it is not the
    // same as false or 0. The int(...) and bool values fix the type of each setting, so an option
    // written as 0 must not become false. A new setting needs one row here, with its columns in
    // the order merge, copy, branch.
    const IntegrationRow rows[] = {
        {"UseNewChangelist", QVariant(true), QVariant(true), QVariant(true)},
        {"AutoSubmit", QVariant(false), QVariant(false), QVariant(true)},
        {"AutoResolve", QVariant(false), QVariant(false), {}},
        {"ResolveOption", QVariant(int(0)), QVariant(int(0)), {}},
        {"PropagateChangelistOption", QVariant(false), QVariant(false), {}},
        {"SourceTarget", QVariant(int(2)), QVariant(int(2)), QVariant(int(2))},
        {"SourceTargetLastUsed", QVariant(int(0)), QVariant(int(0)), QVariant(int(0))},
        {"EntryFileFolder", QVariant(int(2)), QVariant(int(2)), QVariant(int(2))},
        {"EntryFileFolderLastUsed", QVariant(int(0)), QVariant(int(0)), QVariant(int(0))},
        {"EntrySubmittedChange", QVariant(int(2)), QVariant(int(2)), QVariant(int(2))},
        {"EntrySubmittedChangeLastUsed", QVariant(int(0)), QVariant(int(0)), QVariant(int(0))},
        {"StartingOptionsTab", QVariant(int(3)), QVariant(int(3)), QVariant(int(3))},
        {"StartingOptionsTabLastUsed", QVariant(int(0)), QVariant(int(0)), QVariant(int(0))},
        {"OptionsCollapsed", QVariant(true), QVariant(true), QVariant(true)},
        {"Option/Check_Opened", QVariant(false), QVariant(false), QVariant(false)},
        {"Option/NoCopy", QVariant(false), QVariant(false), QVariant(false)},
        {"Option/Force", QVariant(false), {}, {}},
        {"Option/HaveRev", QVariant(false), {}, {}},
        {"Option/Direct", QVariant(false), {}, {}},
        {"Option/FileTypes", QVariant(false), {}, {}},
        {"Option/Delete_d", QVariant(false), {}, {}},
        {"Option/Delete_t", QVariant(false), {}, {}},
        {"Option/Delete_s", QVariant(false), {}, {}},
        {"Option/Delete_i", QVariant(false), {}, {}},
        {"Option/Branch_Resolve", QVariant(false), {}, {}},
        {"Option/Delete_Resolve", QVariant(false), {}, {}},
        {"Option/Skip_Cherry_Picked", QVariant(false), {}, {}},
    };
    QVariantHash table;
    for (const IntegrationRow &row : rows)
    {
        // A reference is enough, since rows outlives the loop and insert stores its own copy of
        // the value.
        const QVariant &v = column == 0 ? row.merge : column == 1 ? row.copy : row.branch;
        // Absent entries are left out entirely, so looking one up gives an invalid value and not a
        // default. The branch table thus lacks AutoResolve, and only the merge table has
        // Option/Force. The "%1" stays in the key as literal text: the entry is
        // "ApplicationSettings.xml:%1/AutoSubmit" in each of the three tables, and a lookup must
        // use that text before any type name is filled in.
        if (v.isValid())
            table.insert(QStringLiteral("ApplicationSettings.xml:%1/") + QLatin1String(row.keyPath),
                         v);
    }
    // One more merge entry, under the fixed list name Integrate and not "%1". It is a separate key
    // from the row Option/Check_Opened above, so the merge table holds both.
    if (column == 0)
        table.insert(QStringLiteral("ApplicationSettings.xml:Integrate/Option/Check_Opened"),
                     false);
    return table;
}

// Fills the catalogue with full spec texts as keys. A hash keeps one value per key and insert
// replaces, so a key entered twice would silently take the later value. The C++ type of each
// literal becomes the type of the QVariant and with it the type of the setting: true gives a bool,
// 0 an int, 0.5 a double. Changing a literal's type would make values already stored under the old
// type read as the default.
void build(QVariantHash &t)
{
    // Settings of the application file.
    t.insert(QStringLiteral("ApplicationSettings.xml:AutomaticResolveSync"), true);
    // The two theme switches have opposite defaults: this one is true and DarkTheme, further down,
    // is false.
    t.insert(QStringLiteral("ApplicationSettings.xml:SystemTheme"), true);
    // Shelve and submit have their Disable switch on by default, while DisableParallelSync below
    // is false, so the three must not be treated as one group.
    t.insert(QStringLiteral("ApplicationSettings.xml:DisableParallelShelve"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:DisableParallelSubmit"), true);
    // The part before the first slash is the section, a list directly below the file's root; the
    // rest is the sub-path in it. Settings that share a first component, such as those of
    // DvcsFetch, therefore end up in the same list of the settings file.
    t.insert(QStringLiteral("ApplicationSettings.xml:DvcsFetch/DoNotAutoMerge"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:DvcsFetch/NoFetchIfFilesConflict"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:DvcsFetch/NeverWarned"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:DvcsFetch/SaveFetchSettings"), true);
    // The spelling is part of the key, here as in Connection/ReassociateWorspace. Both the lookup
    // in this table and the place of the stored value depend on it, so changing it would cut off
    // values that users have already saved.
    t.insert(QStringLiteral("ApplicationSettings.xml:Connection/ReassociateWorspaceOnDrag"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:UseOSDateFormat"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:ShowFileTypes"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:ShowFileRevisions"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:UseServerTimeZone"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Fonts/ShowOnlyFixedFonts"), true);
    // A path may go deeper than two levels: here the section is Log and the sub-path
    // LogView/ShowLogServer, so the value sits in a list LogView inside the list Log.
    t.insert(QStringLiteral("ApplicationSettings.xml:Log/LogView/ShowLogServer"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:DiffOnFileDragAndDrop"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:WarnOnRevert"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:WarnOnIgnored"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:WarnOnOutOfDateCheckout"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:RevisionGraph/GraphLimitBranchHistory"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/EnableImageTLV"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/BoundsPrompt"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:ShowTooltips"), true);
    // The Features switches are on by default, with one exception: Features/Dvcs is entered with
    // false further down.
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Administration"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Workspaces"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/ConnectionWizard"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/CustomTools"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/HTMLTools"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/DashBoard"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Integration"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Jobs"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Labeling"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Repos"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Markdown"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Graph"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/ShowDiffSummary"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Streams"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/UnloadReload"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Hivern"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Timelapse"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/CheckForUpdates"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/UnshelveSideways"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:IntegratePreview/ShowBranch"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:IntegratePreview/ShowIntegrate"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:IntegratePreview/ShowError"), true);
    // Only this case switch is on; its counterpart PermitCaseSensitiveOnUnix is a setting of its
    // own and starts as false.
    t.insert(QStringLiteral("ApplicationSettings.xml:FolderDiff/PermitCaseSensitive"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:FolderDiff/Filter/Unique"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:FolderDiff/Filter/Content"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:FolderDiff/Filter/Identical"), true);
    t.insert(QStringLiteral("ApplicationSettings.xml:FolderDiff/Filter/Move"), true);
    // From here on the switches are off by default. The order of the entries has no effect on the
    // hash; the grouping by value only helps the reader.
    t.insert(QStringLiteral("ApplicationSettings.xml:AutomaticSyncUnshelve"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Connection/LogOutOnClose"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Connection/DisallowTreeExpansion"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Connection/UseEncodingForAll"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:DarkTheme"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:HTMLToolDemoMode"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:DisableParallelSync"), false);
    // This switch and DvcsFetch/NoFetchIfFilesConflict are separate keys with opposite defaults.
    t.insert(QStringLiteral("ApplicationSettings.xml:DvcsFetch/NoWarnIfFilesConflict"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:DvcsFetch/ShallowFetch"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:DvcsInit/CaseSensitive"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:DvcsInit/Unicode"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:AlwaysOpenInDefaultChange"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Connection/ReassociateWorspace"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Connection/BranchDeletedFiles"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:ShowIntegratedFolderHistory"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:ShowItemCounts"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Log/LogToFile"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Log/LogVerbose"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Log/LogReportingCommands"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Log/LogView/ShowLogTimeStamp"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:IntegrateOnDirDragAndDrop"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:MoveOnFileDragAndDrop"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:PromptWorkspaceName"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:ReopenRevertedFiles"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Connection/RunReconcileOnSwitch"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:TaskStreamFilterOut/FileHistory"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Thumbnails/RenderMaya"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/ShowUsers"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/ShowLifetimes"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/ShowLineNumbers"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/ShowAging"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Features/Dvcs"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:FolderDiff/PermitCaseSensitiveOnUnix"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Windows/ImageDiff/DiffCombined"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Windows/Diff/DiffCombined"), false);
    t.insert(QStringLiteral("ApplicationSettings.xml:Connection/UseIpSpecificTickets"), false);
    // Integers from here. A stored bool does not count as an integer, so a setting listed here has
    // to be written as a number even when it only ever holds 0 or 1.
    t.insert(QStringLiteral("ApplicationSettings.xml:ConnectionStartOption"), 0);
    t.insert(QStringLiteral("ApplicationSettings.xml:Icon/ScaleOption"), 0);
    t.insert(QStringLiteral("ApplicationSettings.xml:AutomaticResolveSyncOption"), 0);
    // The count starts at 1, while the index in the next entry starts at 0.
    t.insert(QStringLiteral("ApplicationSettings.xml:DvcsFetch/LastNumRevisions"), 1);
    t.insert(QStringLiteral("ApplicationSettings.xml:DvcsFetch/RemoteDisplayIndex"), 0);
    t.insert(QStringLiteral("ApplicationSettings.xml:Connection/CheckOutImportFiles"), 0);
    t.insert(QStringLiteral("ApplicationSettings.xml:Log/LogFileSize"), 500);
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/Deep"), 0);
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/WhitespaceOption"), 1);
    // BoundsType and BoundsCount are independent entries; nothing in this table ties the count of
    // 10 to a particular type.
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/BoundsType"), 1);
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/BoundsCount"), 10);
    t.insert(QStringLiteral("ApplicationSettings.xml:TimelapseView/Mode"), 0);
    t.insert(QStringLiteral("ApplicationSettings.xml:IntegratePreview/ViewType"), 0);
    // The catalogue's only floating-point setting. A whole number written here without a decimal
    // point would turn it into an integer setting.
    t.insert(QStringLiteral("ApplicationSettings.xml:Icon/ScaleCustomValue"), 0.5);
    // A string, although it looks like a number: callers get text and have to convert it, and a
    // value stored as an integer would read as this default.
    t.insert(QStringLiteral("ApplicationSettings.xml:Data/NextAutomaticUpdateCheck"),
             QStringLiteral("1"));
    // An empty QString still makes a valid QVariant of string type. A default-constructed QVariant
    // would be invalid and would leave the setting without a type.
    t.insert(QStringLiteral("ApplicationSettings.xml:LoadDemoFile"), QString());
    // The two font styles are kept apart, so changing one default leaves the other as it is.
    t.insert(QStringLiteral("ApplicationSettings.xml:Fonts/FontStyle"), QStringLiteral("Normal"));
    t.insert(QStringLiteral("ApplicationSettings.xml:Fonts/ContentFontStyle"),
             QStringLiteral("Normal"));
    t.insert(QStringLiteral("ApplicationSettings.xml:Skin"), QStringLiteral("Default"));
    // Workspace settings, resolved against the caller's workspace.
    t.insert(QStringLiteral("%:UseDistinctIconForModifiedFiles"), true);
    // The "%" is literal text in this table. A caller looks the default up with the same "%:" spec
    // that it hands to Key together with its workspace, and only Key puts the workspace in. One
    // entry therefore serves every workspace, and the defaults cannot differ between them.
    t.insert(QStringLiteral("%:Behavior/WarnDeleteFilesInDir"), true);
    t.insert(QStringLiteral("%:StreamGraph/RunIstats"), true);
    t.insert(QStringLiteral("%:MainWindow/ShowDetailPanes"), true);
    t.insert(QStringLiteral("%:Connection/TryReconnect"), true);
    t.insert(QStringLiteral("%:DontUseZVSwitch"), false);
    t.insert(QStringLiteral("%:Connection/DisallowDragReparentingStreams"), false);
    // Of the three directory warnings in Behavior only the one for deleting, above, is on by
    // default; those for check-out and removal start off.
    t.insert(QStringLiteral("%:Behavior/WarnCheckOutFilesInDir"), false);
    t.insert(QStringLiteral("%:Behavior/WarnRemoveFilesInDir"), false);
    // The workspace numbers are plain integers too. The table gives neither unit nor range, and
    // nothing here clamps a stored value, so the code that reads a setting has to deal with zero
    // or negative numbers.
    t.insert(QStringLiteral("%:Connection/RefreshRate"), 5);
    t.insert(QStringLiteral("%:Connection/MaxFilePreviewSize"), 100);
    t.insert(QStringLiteral("%:Connection/FstatPageSize"), 1000);
    t.insert(QStringLiteral("%:Connection/MaxDashboardFileViewCount"), 100000);
    t.insert(QStringLiteral("%:Connection/MaxSpecListFetchCount"), 100);
    t.insert(QStringLiteral("%:Connection/MaxChangelistFileCount"), 1000);
    t.insert(QStringLiteral("%:Connection/OpenedFilesCheckLimit"), 1000);
    t.insert(QStringLiteral("%:Behavior/WarningCheckOutLimit"), 1000);
    // This limit is 100, a tenth of the 1000 used for check-out and removal, so the three are not
    // interchangeable.
    t.insert(QStringLiteral("%:Behavior/WarningDeleteLimit"), 100);
    t.insert(QStringLiteral("%:Behavior/WarningRemoveLimit"), 1000);
    t.insert(QStringLiteral("%:StreamGraph/StreamNodeDisplayText"), 0);
    t.insert(QStringLiteral("%:StreamGraph/StreamNodeWidth"), 2);
    t.insert(QStringLiteral("%:StreamGraph/StreamCopyMergeHint"), 0);
    t.insert(QStringLiteral("%:Connection/ReconnectDelayInSeconds"), 30);
    // As with LoadDemoFile, the empty string is there to keep the setting a string.
    t.insert(QStringLiteral("%:StreamGraph/GraphDepot"), QString());
    t.insert(QStringLiteral("%:StreamGraph/GraphMainline"), QString());
    // Per integration type: Merge, Copy and Branch.
    for (int type = 0; type < 3; ++type)
        t.insert(Prefs::integTypeName(type), QVariant(integrationTable(type)));
}

} // namespace

namespace Prefs
{

// The catalogue is built at the first call and lives until the program ends, so callers may keep
// the reference. They get it as const, and build is the only code that fills it.
const QVariantHash &defaults()
{
    static QVariantHash table;
    // An empty table means that it has not been built yet; build always inserts entries, so later
    // calls skip it.
    if (table.isEmpty()) build(table);
    return table;
}

// These names are also the keys of the nested tables: build calls this for 0, 1 and 2 and stores
// the results as "Merge", "Copy" and "Branch". Renaming one of them changes the catalogue key as
// well.
QString integTypeName(int number)
{
    switch (number)
    {
    case 0:
        return QStringLiteral("Merge");
    case 1:
        return QStringLiteral("Copy");
    // Two numbers share this name, so 4 finds the same nested table as 2, and the name cannot be
    // turned back into one number.
    case 2:
    case 4:
        return QStringLiteral("Branch");
    // This name and the two below have no nested table in the catalogue; looking them up there
    // gives an invalid value.
    case 3:
        return QStringLiteral("Integrate");
    case 5:
        return QStringLiteral("SparseMerge");
    // Negative and unknown numbers end here too, so the result is never empty.
    default:
        return QStringLiteral("Generic");
    }
}

} // namespace Prefs

// Settings keys, their resolution to the known settings files, the split of
// key paths and the catalogue of defaults.

#include <gtest/gtest.h>

#include "coreutil/prefs.h"

namespace prefs_test
{

TEST(PrefsKey, SpecsAndWorkspaceForms)
{
    // With a workspace directory given, a lone percent sign before the colon becomes that
    // directory plus WorkspaceSettings.xml.
    const Prefs::Key workspace("0001Clients", "%:Connection/MaxSpecListFetchCount");
    EXPECT_EQ(workspace.file, "0001Clients/WorkspaceSettings.xml");
    EXPECT_EQ(workspace.keyPath, "Connection/MaxSpecListFetchCount");
    const Prefs::Path path(workspace);
    EXPECT_EQ(path.clientsDir, "0001Clients");
    EXPECT_EQ(path.fileName, "WorkspaceSettings.xml");
    EXPECT_EQ(path.rootName, "WorkspaceSettings");
    EXPECT_TRUE(path.isWorkspacePath());

    // Without a directory the same spec leads to the application settings instead, so callers need
    // no special case when no workspace is known.
    const Prefs::Key noWorkspace(QString(), "%:Connection/MaxSpecListFetchCount");
    EXPECT_EQ(noWorkspace.file, "ApplicationSettings.xml");
    EXPECT_EQ(Prefs::Path(noWorkspace).rootName, "ApplicationSettings");
    EXPECT_FALSE(Prefs::Path(noWorkspace).isWorkspacePath());

    // The constructor with one argument does not resolve the percent sign, so the path made from
    // it is null. Specs in this raw form are the keys of the defaults table.
    const Prefs::Key bare("%:Connection/FstatPageSize");
    EXPECT_EQ(bare.file, "%");
    EXPECT_TRUE(Prefs::Path(bare).isNull());

    // The two constructors split differently. The one with a single argument drops a trailing
    // slash and ends the key path at a second colon; the one with a directory keeps everything
    // after the first colon, as a/b:c/ shows.
    const Prefs::Key trailing("ApplicationSettings.xml:Connection/");
    EXPECT_EQ(trailing.keyPath, "Connection");
    const Prefs::Key colons("ApplicationSettings.xml:a/b:c");
    EXPECT_EQ(colons.keyPath, "a/b");
    const Prefs::Key workspaceColons("w", "%:a/b:c/");
    EXPECT_EQ(workspaceColons.keyPath, "a/b:c/");
    const Prefs::Key noColon("ApplicationSettings.xml");
    EXPECT_EQ(noColon.file, "ApplicationSettings.xml");
    EXPECT_TRUE(noColon.keyPath.isEmpty());

    // When a file name follows the percent sign, only the directory is put in its place.
    const Prefs::Key placeholder("0001Clients", "%/filters.xml:Filters/Name");
    EXPECT_EQ(placeholder.file, "0001Clients/filters.xml");
    EXPECT_EQ(placeholder.keyPath, "Filters/Name");
    EXPECT_EQ(Prefs::Path(placeholder).rootName, "Filters");
}

TEST(PrefsKey, KnownFiles)
{
    // The root name depends on the directory as well as on the file: the stream graph filter has
    // one name inside a workspace directory and another outside, and ApplicationSettings.xml is
    // not accepted inside one at all.
    const struct
    {
        const char *spec;
        const char *rootName; // empty: the path is null
    } cases[] = {
        {"settings.xml:a", "WorkspaceSettings"},
        {"0001Clients/settings.xml:a", "WorkspaceSettings"},
        {"0001Clients/ApplicationSettings.xml:a", ""},
        {"0001Clients/streamGraphFilter.xml:a", "WSStreamGraphFilters"},
        {"streamGraphFilter.xml:a", "StreamGraphFilters"},
        {"../.zvqt/merge_settings.xml:a", "MergeSettings"},
        {"unknown.xml:a", ""},
        {"ApplicationSettings.txt:a", ""},
        {"appsettings.xml:a", "Settings"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Prefs::Path(Prefs::Key(c.spec)).rootName, c.rootName) << c.spec;

    const Prefs::Path a(Prefs::Key("settings.xml:x/y"));
    const Prefs::Path b(Prefs::Key("settings.xml:x/y"));
    EXPECT_EQ(a, b);
    // Equal paths must hash alike, or a hash container would miss a path that is in it.
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_FALSE(a == Prefs::Path(Prefs::Key("settings.xml:x/z")));
    // A file that is not known gives the same null path as the default constructor, whatever key
    // path was asked for.
    EXPECT_EQ(Prefs::Path(Prefs::Key("unknown.xml:a")), Prefs::Path());
}

TEST(PrefsKey, KeyPathSplit)
{
    // The split is at the first plain slash. An escaped slash, in either letter case, does not
    // split and is decoded in the section only, so Saved%2FViews/Default gives Saved/Views and
    // Default, while the sub-path keeps its escapes for a later step.
    const struct
    {
        const char *keyPath;
        const char *section;
        const char *subPath;
    } cases[] = {
        {"Filters/Saved%2FViews/Default", "Filters", "Saved%2FViews/Default"},
        {"Saved%2FViews/Default", "Saved/Views", "Default"},
        {"saved%2fviews/x", "saved/views", "x"},
        {"Skin", "Skin", ""},
        {"", "", ""},
        {"a/b/c", "a", "b/c"},
    };
    for (const auto &c : cases)
    {
        // Declared inside the loop so that no result of the previous case can pass for one of this
        // case.
        QString section, subPath;
        Prefs::splitKeyPath(c.keyPath, &section, &subPath);
        EXPECT_EQ(section, c.section) << c.keyPath;
        EXPECT_EQ(subPath, c.subPath) << c.keyPath;
    }
}

TEST(PrefsDefaults, CatalogueEntries)
{
    const QVariantHash &table = Prefs::defaults();
    // The tables under Merge, Copy and Branch count as one entry each. Adding or removing a
    // default means changing this number and the one at the end of the test.
    EXPECT_EQ(table.size(), 133);
    const struct
    {
        const char *spec;
        QVariant expected;
    } cases[] = {
        {"%:Connection/FstatPageSize", QVariant(1000)},
        {"%:Connection/MaxSpecListFetchCount", QVariant(100)},
        {"%:Connection/MaxChangelistFileCount", QVariant(1000)},
        {"ApplicationSettings.xml:UseServerTimeZone", QVariant(true)},
        {"ApplicationSettings.xml:Connection/UseIpSpecificTickets", QVariant(false)},
        {"ApplicationSettings.xml:Icon/ScaleCustomValue", QVariant(0.5)},
        {"ApplicationSettings.xml:Data/NextAutomaticUpdateCheck", QVariant(QStringLiteral("1"))},
        {"ApplicationSettings.xml:Log/LogFileSize", QVariant(500)},
        {"%:StreamGraph/GraphDepot", QVariant(QString())},
    };
    for (const auto &c : cases)
    {
        const QVariant v = table.value(c.spec);
        // The types are compared separately because QVariant treats an int and a double of equal
        // value as equal. The type matters, since a read converts the stored value to the type of
        // its default.
        EXPECT_EQ(v.metaType(), c.expected.metaType()) << c.spec;
        EXPECT_EQ(v, c.expected) << c.spec;
    }
    // Look-up is by the exact spec text: a workspace default is found under the percent sign only,
    // not under the resolved file name.
    EXPECT_FALSE(
        table.value("0001Clients/WorkspaceSettings.xml:Connection/FstatPageSize").isValid());
    EXPECT_FALSE(table.value("ApplicationSettings.xml:Connection/FstatPageSize").isValid());
    EXPECT_FALSE(table.value("ApplicationSettings.xml:NoSuchSetting").isValid());

    // If an entry were missing or not a table, toHash() would give an empty hash, and the size
    // checks below would fail.
    const QVariantHash merge = table.value("Merge").toHash();
    const QVariantHash copy = table.value("Copy").toHash();
    const QVariantHash branch = table.value("Branch").toHash();
    EXPECT_EQ(merge.size(), 28);
    EXPECT_EQ(copy.size(), 16);
    EXPECT_EQ(branch.size(), 13);
    // The %1 is part of the stored key and has to be looked up unreplaced. The same key may have
    // another default for another integration type, as AutoSubmit does.
    EXPECT_EQ(merge.value("ApplicationSettings.xml:%1/AutoSubmit"), QVariant(false));
    EXPECT_EQ(branch.value("ApplicationSettings.xml:%1/AutoSubmit"), QVariant(true));
    EXPECT_EQ(merge.value("ApplicationSettings.xml:Integrate/Option/Check_Opened"),
              QVariant(false));
    EXPECT_EQ(copy.value("ApplicationSettings.xml:%1/StartingOptionsTab"), QVariant(3));

    // The same object is returned on each call, and value() does not insert, so the failed
    // look-ups above leave the size alone.
    EXPECT_EQ(&Prefs::defaults(), &table);
    EXPECT_EQ(Prefs::defaults().size(), 133);
}

TEST(PrefsDefaults, IntegrationTypeNames)
{
    // Branch stands at 2 and at 4, so a name cannot be turned back into its number. A negative
    // number gets the same name as the last entry.
    const char *names[] = {"Merge",  "Copy",        "Branch", "Integrate",
                           "Branch", "SparseMerge", "Generic"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Prefs::integTypeName(i), names[i]);
    EXPECT_EQ(Prefs::integTypeName(-1), "Generic");
}

} // namespace prefs_test

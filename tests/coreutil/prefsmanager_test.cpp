// The settings manager and the settings file: reads through the tables and
// the file, the workspace fallback, the type rule, watchers, and the write
// path from pending values to a saved file and back.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "coreutil/hooks.h"
#include "coreutil/korvexsettings.h"
#include "coreutil/prefsmanager.h"
#include "coreutil/propertylist.h"
#include "coreutil/xmlsettingsstore.h"

namespace prefsmanager_test
{

namespace
{

// A settings directory of its own and a manager as the start hook makes it.
class PrefsManagerTest : public testing::Test
{
protected:
    // Runs before each test. The directory has to be set before the manager is made, so that its
    // files are looked for in the temporary directory.
    void SetUp() override
    {
        // A fatal failure here skips the test body but not TearDown(), which therefore has to cope
        // with a manager that was never made.
        ASSERT_TRUE(dir.isValid());
        XMLSettingsStore::setSettingsDirectory(dir.path());
        restart();
    }
    void TearDown() override
    {
        // The shared pointer is cleared before the manager is destroyed, so that no static Prefs
        // call can reach a deleted object. The directory setting is process-wide as well and must
        // not outlast the test.
        Prefs::setInstanceForTesting(nullptr);
        manager.reset();
        XMLSettingsStore::setSettingsDirectory(QString());
    }
    // A fresh manager: nothing cached, every file opened again.
    void restart()
    {
        Prefs::setInstanceForTesting(nullptr);
        // The old manager is destroyed first. Assigning directly would build the new one while the
        // old one still existed.
        manager.reset();
        manager = std::make_unique<Prefs::Manager>();
        Prefs::setInstanceForTesting(manager.get());
    }
    // The value is only pending after this. It takes flush() to bring it into the file.
    void write(const Prefs::Key &key, const QVariant &value)
    {
        manager->setValue(Prefs::Path(key), value);
    }

    // Declared before the manager and so destroyed after it: the files do not vanish under a
    // living manager.
    QTemporaryDir dir;
    // The fixture owns the manager; Prefs is only given a plain pointer to it.
    std::unique_ptr<Prefs::Manager> manager;
};

} // namespace

TEST_F(PrefsManagerTest, WrittenValuesReadBackFromTheFile)
{
    // The four keys cover the shapes a key path can take: a name at the top level, one in a
    // section, one several levels deep, and a section whose name contains an escaped slash.
    write(Prefs::Key("ApplicationSettings.xml:Skin"), QStringLiteral("Dark"));
    write(Prefs::Key("ApplicationSettings.xml:Connection/RefreshRate"), 7);
    write(Prefs::Key("ApplicationSettings.xml:Connection/Deep/Nested/Flag"), true);
    write(Prefs::Key("ApplicationSettings.xml:Saved%2FViews/Default"), QStringLiteral("grid"));
    // Pending values are answered before the flush.
    EXPECT_EQ(Prefs::value(Prefs::Key("ApplicationSettings.xml:Skin"), QString()), "Dark");
    manager->flush();
    EXPECT_TRUE(QFile::exists(dir.filePath("ApplicationSettings.xml")));

    // Without the restart the reads below could be answered from memory and would prove nothing
    // about the file.
    restart();
    EXPECT_EQ(Prefs::value(Prefs::Key("ApplicationSettings.xml:Skin"), QString()), "Dark");
    EXPECT_EQ(Prefs::value(Prefs::Key("ApplicationSettings.xml:Connection/RefreshRate"), 0), 7);
    EXPECT_EQ(
        Prefs::value(Prefs::Key("ApplicationSettings.xml:Connection/Deep/Nested/Flag"), false),
        true);
    EXPECT_EQ(Prefs::value(Prefs::Key("ApplicationSettings.xml:Saved%2FViews/Default"), QString()),
              "grid");
    // The type of the default decides: an int read with a bool default.
    EXPECT_EQ(Prefs::value(Prefs::Key("ApplicationSettings.xml:Connection/RefreshRate"), true),
              QVariant(true));
    EXPECT_EQ(Prefs::value(Prefs::Key("ApplicationSettings.xml:Connection/Missing"), 5), 5);

    // A null value removes the setting.
    write(Prefs::Key("ApplicationSettings.xml:Connection/RefreshRate"), QVariant());
    // The removal has to be flushed too, or the fresh manager would find the old 7 in the file.
    manager->flush();
    restart();
    // The default is 3 so that a leftover 7 would show.
    EXPECT_EQ(Prefs::value(Prefs::Key("ApplicationSettings.xml:Connection/RefreshRate"), 3), 3);
    EXPECT_EQ(Prefs::value(Prefs::Key("ApplicationSettings.xml:Skin"), QString()), "Dark");
}

TEST_F(PrefsManagerTest, WorkspaceSettingsFallBackToTheApplicationFile)
{
    write(Prefs::Key("ApplicationSettings.xml:Connection/FstatPageSize"), 250);
    write(Prefs::Key("0001Clients", "%:Connection/MaxSpecListFetchCount"), 42);
    // Written at application level only, to give the last check something it could wrongly fall
    // back to.
    write(Prefs::Key("filters.xml:Filters/Name"), QStringLiteral("app"));
    manager->flush();
    EXPECT_TRUE(QFileInfo(dir.filePath("0001Clients/WorkspaceSettings.xml")).isFile());
    restart();

    // The workspace file exists but lacks this key, so the 250 of the application file is used
    // before the caller's default of 1000.
    EXPECT_EQ(Prefs::value(Prefs::Key("0001Clients", "%:Connection/FstatPageSize"), 1000), 250);
    EXPECT_EQ(Prefs::value(Prefs::Key("0001Clients", "%:Connection/MaxSpecListFetchCount"), 100),
              42);
    // The unresolved percent sign makes a null path, and for that the result is an invalid value,
    // not the default of 100.
    EXPECT_EQ(Prefs::value(Prefs::Key("%:Connection/MaxSpecListFetchCount"), 100), QVariant());
    // A null directory resolves to the application file. The 42 is in the workspace file alone, so
    // here the default does apply.
    EXPECT_EQ(Prefs::value(Prefs::Key(QString(), "%:Connection/MaxSpecListFetchCount"), 100), 100);
    // Only the workspace settings file falls back.
    EXPECT_EQ(
        Prefs::value(Prefs::Key("0001Clients", "%/filters.xml:Filters/Name"), QString("none")),
        "none");
}

TEST_F(PrefsManagerTest, OverridesWinAndNullPathsAreInvalid)
{
    const Prefs::Path skin(Prefs::Key("ApplicationSettings.xml:Skin"));
    write(Prefs::Key("ApplicationSettings.xml:Skin"), QStringLiteral("Dark"));
    manager->setOverride(skin, QStringLiteral("Forced"));
    EXPECT_EQ(manager->value(skin, QString()), "Forced");
    // An invalid result and not the default 1, so a caller can tell a bad path from a setting that
    // is absent.
    EXPECT_FALSE(manager->value(Prefs::Path(Prefs::Key("unknown.xml:a")), 1).isValid());
}

TEST_F(PrefsManagerTest, WatchersAreCalledAndForgotten)
{
    // A timer's start() slot shows whether the watcher was called.
    auto *watcher = new QTimer;
    // Long enough that the timer does not fire during the test, so isActive() depends only on the
    // start() and stop() calls.
    watcher->setInterval(100000);
    const Prefs::Key skin("ApplicationSettings.xml:Skin");
    // SLOT() puts the digit 1 before the signature. The second call writes it by hand with a stray
    // space and is still accepted, while the slot that QTimer does not have is refused. That
    // leaves two listeners.
    Prefs::watch(skin, watcher, SLOT(start()));
    Prefs::watch(Prefs::Key("ApplicationSettings.xml:Other"), watcher, "1start( )");
    Prefs::watch(skin, watcher, SLOT(noSuchSlot()));
    // A fatal check, because first() must not be called on an empty list.
    ASSERT_EQ(manager->listeners().size(), 2);
    EXPECT_EQ(manager->listeners().first().slot, "start()");

    // The lambda holds a reference to this local, so no change may be signalled after the test
    // body has ended.
    int emitted = 0;
    QObject::connect(manager.get(), &Prefs::Manager::changed, manager.get(),
                     [&emitted](const Prefs::Path *path, QVariant, QVariant newValue)
                     {
                         ++emitted;
                         EXPECT_EQ(path->keyPath, "Skin");
                         EXPECT_EQ(newValue, QVariant(QStringLiteral("Blue")));
                     });
    write(Prefs::Key("ApplicationSettings.xml:Skin"), QStringLiteral("Blue"));
    // No event loop runs in between, so the slot must have been called directly within the write.
    EXPECT_TRUE(watcher->isActive());
    // Stopped so that a second call would be visible as a running timer.
    watcher->stop();
    write(Prefs::Key("ApplicationSettings.xml:Skin"), QStringLiteral("Blue")); // no change, no call
    EXPECT_FALSE(watcher->isActive());
    EXPECT_EQ(emitted, 1);

    // The watcher has no parent and is deleted here. Both of its entries must go with it, or a
    // later write would call into a deleted object.
    delete watcher;
    EXPECT_TRUE(manager->listeners().isEmpty());
}

TEST_F(PrefsManagerTest, SettingsFileTree)
{
    {
        // The inner block ends this object's life before the file is read again, so the second
        // object can only know what save() wrote.
        KorvexSettings settings("ApplicationSettings.xml", "ApplicationSettings", QString());
        settings.setSectionValue("Section", 5);
        EXPECT_EQ(settings.sectionValue("Section", 0), 5);
        // Writing below a plain value replaces it by a list.
        settings.setValue("Section", "Leaf", QStringLiteral("x"));
        EXPECT_EQ(settings.value("Section", "Leaf", QString()), "x");
        EXPECT_FALSE(settings.sectionValue("Section", 0).isValid()); // now a list
        // The lists a and b are created on the way down, next to the existing leaf.
        settings.setValue("Section", "a/b/c", 9);
        EXPECT_EQ(settings.value("Section", "a/b/c", 0), 9);
        EXPECT_EQ(settings.value("Section", "a/x/c", -1), -1);       // nothing created by reads
        EXPECT_FALSE(settings.value("Section", "a/b", 0).isValid()); // a list, not a value
        // A null value removes the leaf, after which the read gives the caller's default.
        settings.setValue("Section", "Leaf", QVariant());
        EXPECT_EQ(settings.value("Section", "Leaf", QString("gone")), "gone");
        EXPECT_TRUE(settings.save());
    }
    KorvexSettings again("ApplicationSettings.xml", "ApplicationSettings", QString());
    EXPECT_EQ(again.value("Section", "a/b/c", 0), 9);

    // With no root name given, it is taken from the file name: the extension is dropped and the
    // first letter becomes a capital.
    const KorvexSettings unnamed("settings.xml", QString(), QString());
    EXPECT_EQ(unnamed.name(), "Settings");

    // Must hold beforehand, so that the last check shows the directory was made without any
    // save().
    ASSERT_FALSE(QFileInfo::exists(dir.filePath("0002Clients")));
    const KorvexSettings workspace("WorkspaceSettings.xml", "WorkspaceSettings", "0002Clients");
    EXPECT_EQ(workspace.relativeName(),
              "0002Clients" + QString(QDir::separator()) + "WorkspaceSettings.xml");
    EXPECT_TRUE(QFileInfo(dir.filePath("0002Clients")).isDir());
}

TEST(PrefsManagerHooks, HooksCreateAndDestroyTheManager)
{
    // Not a fixture test: the manager must come from the start hook, so no instance may be set
    // before the runner starts.
    Prefs::setInstanceForTesting(nullptr);
    Prefs::registerManagerHooks();
    {
        // The start hooks run in the runner's constructor and the end hooks in its destructor, so
        // the manager exists just for this block.
        HookRunner runner;
        EXPECT_NE(Prefs::Manager::instance(), nullptr);
    }
    EXPECT_EQ(Prefs::Manager::instance(), nullptr);
}

} // namespace prefsmanager_test

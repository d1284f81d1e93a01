// The XML settings store: the file header it writes, the version rule (older
// files archived and rewritten, newer files left alone), saving through a
// temporary file, keys opened twice, placing objects in a document, and the
// factory registry. Every case works in its own settings directory.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <memory>

#include "coreutil/propertylist.h"
#include "coreutil/xmlproperties.h"
#include "coreutil/xmlsettingsstore.h"

namespace xmlsettingsstore_test
{

namespace
{

// Exercises the static XMLSettingsStore against real files and compares the bytes on disk with
// what the store hands back. The helpers plant files with a chosen version and text. A case then
// opens one under a key, changes the document held in memory, saves it, and may open it again with
// the last argument true, which drops the held document and reads the disk. Open documents are
// shared static state found by key, so they outlive a test unless the fixture closes them. This
// key is also the file's name relative to the settings directory.
const QString key = QStringLiteral("ApplicationSettings.xml");

// A file that cannot be opened gives the same empty array as an empty file, so callers compare
// against expected content, not against emptiness.
QByteArray readStoreFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the parent folders first, so a case can plant files under sub or archives directly. A
// failed ASSERT here returns from this helper only: the failure is recorded, but the calling test
// carries on. The file is closed when the helper returns, so the bytes are on disk before the
// store looks at them.
void writeStoreFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Null and empty versions differ: null leaves the version comment out, while "" writes the comment
// with nothing after the equals sign. The value goes in unescaped, so it must hold no XML special
// characters.
QByteArray settingsFile(const char *version, const char *value)
{
    QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (version) text += QByteArray("<!--quarnel-xml-version=") + version + "-->\n";
    return text +
           "<PropertyList varName=\"root\" IsManaged=\"TRUE\">\n"
           " <String varName=\"who\">" +
           value + "</String>\n</PropertyList>\n";
}

// Gives 0 when stat fails.
ino_t inodeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Googletest builds a new fixture for each test, so each gets a fresh directory. The member dir is
// destroyed after TearDown, when the store no longer points at it.
class XMLSettingsStoreTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        XMLSettingsStore::setSettingsDirectory(dir.path());
    }

    void TearDown() override
    {
        // A document left open would make the next test's open with false fail on the same key.
        // Closing a key that is not open just returns false, so the list can be closed whatever
        // the test used. A test that opens a further key must add it here.
        for (const QString &k : {key, QStringLiteral("other"), QStringLiteral("sub/Ws.xml")})
            XMLSettingsStore::closeFile(k);
        XMLSettingsStore::setSettingsDirectory(QString());
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    // The "who" entry of the root list stored under k.
    QString who(const QString &k) const
    {
        // The caller owns what readObject returns. A missing root gives null, which passes through
        // the cast and ends in the marker text below. Asking about a key that is not open also has
        // a side effect: the store then holds an empty document under it.
        std::unique_ptr<XMLSerializable> root(
            XMLSettingsStore::readObject(k, QStringLiteral("root")));
        auto *list = dynamic_cast<PropertyList *>(root.get());
        return list ? list->value(QStringLiteral("who")).toString() : QStringLiteral("<none>");
    }

    // Changes only the document in memory; the disk stays as it is until save. The list is named
    // root each time, so a second call replaces the first one's element. Fails when the key is not
    // open.
    bool storeWho(const QString &k, const QString &value) const
    {
        PropertyList root(QStringLiteral("root"));
        root.setValue(QStringLiteral("who"), value);
        return root.storeInDocument(k);
    }

    QTemporaryDir dir;
};

TEST_F(XMLSettingsStoreTest, SavedFileHasTheHeaderAndReadsBackWithoutArchiving)
{
    const QString file = path(key);
    ASSERT_TRUE(XMLSettingsStore::openPath(file, key, false)); // a missing file is version 1
    PropertyList root(QStringLiteral("root"));
    root.setValue(QStringLiteral("who"), QStringLiteral("me"));
    // Set after "who" but expected ahead of it in the file, so entries are not written in the
    // order they were set.
    root.setValue(QStringLiteral("size"), QSize(2, 3));
    ASSERT_TRUE(root.storeInDocument(key));
    ASSERT_TRUE(XMLSettingsStore::save(key));

    const QList<QByteArray> lines = readStoreFile(file).split('\n');
    // Fatal, because the lines below index up to lines[3].
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    EXPECT_EQ(lines[1], "<!--quarnel-xml-version=1.0-->");
    EXPECT_TRUE(lines[2].startsWith("<PropertyList "));
    EXPECT_EQ(lines[3], " <Size varName=\"size\">"); // one space per level
    EXPECT_EQ(XMLSettingsStore::fileVersion(file), 1.0);

    // An independent reader agrees on well-formedness and the comment.
    QProcess xmllint;
    // The XPath takes the text of the first comment at the top level of the document.
    xmllint.start(QStringLiteral("xmllint"),
                  {QStringLiteral("--xpath"), QStringLiteral("string(/comment()[1])"), file});
    // Where xmllint is not installed the wait fails and this check is skipped, not failed.
    if (xmllint.waitForFinished() && xmllint.exitCode() == 0)
    {
        EXPECT_EQ(xmllint.readAllStandardOutput().trimmed(), "quarnel-xml-version=1.0");
    }

    // Passing true discards the document still held from the first open, so "me" has to come from
    // the file.
    ASSERT_TRUE(XMLSettingsStore::openPath(file, key, true));
    EXPECT_EQ(who(key), QStringLiteral("me"));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("archives"))));
}

TEST_F(XMLSettingsStoreTest, OlderFilesAreArchivedOnceAndRewritten)
{
    // A version below 1.0 is archived in a folder named after the version's text, so "old" goes to
    // archives/old even though it counts as 0. A missing comment counts as 1, the current version,
    // and nothing is touched; a comment with empty text is archived, under 1.0.
    const struct
    {
        const char *name;
        const char *file;        // relative to the settings directory
        const char *version;     // null: no version comment
        const char *archiveCopy; // null: none expected
    } cases[] = {
        {"0.9 beside the settings", "ApplicationSettings.xml", "0.9",
         "archives/0.9/ApplicationSettings.xml"},
        {"0.9 in a subfolder", "sub/Ws.xml", "0.9", "archives/0.9/sub/Ws.xml"},
        {"version that is no number counts as 0", "ApplicationSettings.xml", "old",
         "archives/old/ApplicationSettings.xml"},
        {"empty version text files under 1.0", "ApplicationSettings.xml", "",
         "archives/1.0/ApplicationSettings.xml"},
        {"without a comment: version 1", "ApplicationSettings.xml", nullptr, nullptr},
        {"current version", "ApplicationSettings.xml", "1.0", nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString k = QString::fromLatin1(c.file);
        const QString file = path(k);
        const QByteArray original = settingsFile(c.version, "old");
        writeStoreFile(file, original);

        ASSERT_TRUE(XMLSettingsStore::openPath(file, k, false));
        EXPECT_EQ(who(k), QStringLiteral("old")); // the parsed document is kept
        if (c.archiveCopy)
        {
            // The copy must equal the original byte for byte, not a rewritten form of it.
            EXPECT_EQ(readStoreFile(path(QString::fromLatin1(c.archiveCopy))), original);
            EXPECT_EQ(XMLSettingsStore::fileVersion(file), 1.0); // rewritten at once
            EXPECT_TRUE(readStoreFile(file).contains("<!--quarnel-xml-version=1.0-->"));
            // A second open finds the current version: the copy stays as it was.
            writeStoreFile(path(QString::fromLatin1(c.archiveCopy)), "first copy");
            ASSERT_TRUE(XMLSettingsStore::openPath(file, k, true));
            EXPECT_EQ(readStoreFile(path(QString::fromLatin1(c.archiveCopy))), "first copy");
            EXPECT_EQ(who(k), QStringLiteral("old"));
        }
        else
        {
            EXPECT_EQ(readStoreFile(file), original); // nothing rewritten
            EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("archives"))));
        }
        // Several cases share one key and file, so a document left open would make the next open
        // with false fail.
        XMLSettingsStore::closeFile(k);
        // Cases that expect no archive check that the whole folder is absent, so an earlier case's
        // copies must go.
        QDir(path(QStringLiteral("archives"))).removeRecursively();
    }
}

TEST_F(XMLSettingsStoreTest, AnExistingArchiveCopyIsNotReplaced)
{
    // The planted copy differs from the file about to be opened, so replacing it would show. The
    // open still succeeds, and the copy filed first stays.
    writeStoreFile(path(QStringLiteral("archives/0.9/") + key), "earlier copy");
    writeStoreFile(path(key), settingsFile("0.9", "old"));
    ASSERT_TRUE(XMLSettingsStore::openPath(path(key), key, false));
    EXPECT_EQ(readStoreFile(path(QStringLiteral("archives/0.9/") + key)), "earlier copy");
}

TEST_F(XMLSettingsStoreTest, NewerFileIsNeverUsedNorOverwritten)
{
    const QString file = path(key);
    // For a newer file, the copy under archives/1.0 takes its place: opening reads it and saving
    // writes it, while the path given to openPath stays the newer file's.
    const QString copy = path(QStringLiteral("archives/1.0/") + key);
    const QByteArray newer = settingsFile("2.0", "newer system");
    writeStoreFile(file, newer);

    // No copy yet: an empty document.
    ASSERT_TRUE(XMLSettingsStore::openPath(file, key, false));
    EXPECT_EQ(who(key), QStringLiteral("<none>"));

    // This system's changes go to the copy; the newer file stays as it was.
    ASSERT_TRUE(storeWho(key, QStringLiteral("this system")));
    // True here means the copy was written, not the file that was opened.
    ASSERT_TRUE(XMLSettingsStore::save(key));
    EXPECT_EQ(readStoreFile(file), newer);
    EXPECT_EQ(XMLSettingsStore::fileVersion(copy), 1.0);

    // The next open reads the copy.
    ASSERT_TRUE(XMLSettingsStore::openPath(file, key, true));
    EXPECT_EQ(who(key), QStringLiteral("this system"));
}

TEST_F(XMLSettingsStoreTest, NewerFileWrittenWhileOpenIsNotOverwritten)
{
    const QString file = path(key);
    writeStoreFile(file, settingsFile("1.0", "ours"));
    ASSERT_TRUE(XMLSettingsStore::openPath(file, key, false));
    const QByteArray newer = settingsFile("1.5", "written meanwhile");
    writeStoreFile(file, newer);
    ASSERT_TRUE(XMLSettingsStore::save(key));
    EXPECT_EQ(readStoreFile(file), newer);
    EXPECT_TRUE(readStoreFile(path(QStringLiteral("archives/1.0/") + key)).contains("ours"));
}

TEST_F(XMLSettingsStoreTest, UnreadableArchiveCopyOfANewerFileFailsTheOpen)
{
    writeStoreFile(path(key), settingsFile("2.0", "newer"));
    // A directory where the copy should be cannot be opened for reading.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("archives/1.0/") + key)));
    // A missing copy gives an empty document, but one that exists and cannot be read fails the
    // open and leaves nothing under the key.
    EXPECT_FALSE(XMLSettingsStore::openPath(path(key), key, false));
    EXPECT_FALSE(XMLSettingsStore::isOpen(key));
}

TEST_F(XMLSettingsStoreTest, SaveReplacesTheFileThroughARename)
{
    const QString file = path(key);
    writeStoreFile(file, settingsFile("1.0", "before"));
    ASSERT_TRUE(XMLSettingsStore::openPath(file, key, false));
    // Writing in place would keep the inode. With a rename, the temporary file exists while the
    // old one still does, so the two cannot share a number.
    const ino_t before = inodeOf(file);
    ASSERT_TRUE(storeWho(key, QStringLiteral("after")));
    ASSERT_TRUE(XMLSettingsStore::save(key));
    EXPECT_NE(inodeOf(file), before); // a new file took the name
    EXPECT_TRUE(readStoreFile(file).contains("after"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{key});
}

TEST_F(XMLSettingsStoreTest, SaveCreatesMissingFolders)
{
    const QString settings = path(QStringLiteral("gone/settings"));
    // Replaces the directory set by SetUp with one that does not exist yet; TearDown resets it as
    // usual.
    XMLSettingsStore::setSettingsDirectory(settings);
    const QString file = settings + QStringLiteral("/sub/Ws.xml");
    ASSERT_TRUE(XMLSettingsStore::openPath(file, QStringLiteral("sub/Ws.xml"), false));
    // Nothing was stored, so this saves an empty document, and it must first create gone, settings
    // and sub.
    ASSERT_TRUE(XMLSettingsStore::save(QStringLiteral("sub/Ws.xml")));
    EXPECT_EQ(XMLSettingsStore::fileVersion(file), 1.0);
}

// The key is independent of the file name here: two files compete for one key. With false the
// second open is refused, and the held document and its path stay; with true both are replaced.
TEST_F(XMLSettingsStoreTest, OpeningAnOpenKey)
{
    writeStoreFile(path(QStringLiteral("a.xml")), settingsFile("1.0", "first"));
    writeStoreFile(path(QStringLiteral("b.xml")), settingsFile("1.0", "second"));
    ASSERT_TRUE(XMLSettingsStore::openFile(dir.path(), QStringLiteral("a.xml"), key, false));
    EXPECT_FALSE(XMLSettingsStore::openFile(dir.path(), QStringLiteral("b.xml"), key, false));
    EXPECT_EQ(who(key), QStringLiteral("first"));
    EXPECT_EQ(XMLSettingsStore::path(key), path(QStringLiteral("a.xml")));
    ASSERT_TRUE(XMLSettingsStore::openFile(dir.path(), QStringLiteral("b.xml"), key, true));
    EXPECT_EQ(who(key), QStringLiteral("second"));
}

TEST_F(XMLSettingsStoreTest, MalformedFileGivesWhatWasParsed)
{
    writeStoreFile(path(key), "<?xml version=\"1.0\"?>\n<!--quarnel-xml-version=1.0-->\n<Prop");
    // The open succeeds although the text breaks off inside a tag, so a true result does not mean
    // the file was well formed.
    ASSERT_TRUE(XMLSettingsStore::openPath(path(key), key, false));
    EXPECT_EQ(XMLSettingsStore::readObject(key, QStringLiteral("root")), nullptr);
}

TEST_F(XMLSettingsStoreTest, StoringAppendsThenReplacesInPlace)
{
    // Storing does not open a key by itself, unlike reading, which does.
    EXPECT_FALSE(storeWho(key, QStringLiteral("x"))); // not open
    ASSERT_TRUE(XMLSettingsStore::openPath(path(key), key, false));
    ASSERT_TRUE(storeWho(key, QStringLiteral("one")));
    IntProperty number(5);
    ASSERT_TRUE(number.storeInDocument(key));
    // Replaces the first root element where it stands. Removing and appending it would put it
    // after the Int element and break the order checked below.
    ASSERT_TRUE(storeWho(key, QStringLiteral("two")));
    ASSERT_TRUE(XMLSettingsStore::save(key));

    // Two top-level elements, the list first, each once.
    const QByteArray text = readStoreFile(path(key));
    EXPECT_EQ(text.count("varName=\"root\""), 1);
    EXPECT_EQ(text.count("<Int varName=\"int\">"), 1);
    EXPECT_LT(text.indexOf("<PropertyList"), text.indexOf("<Int"));
    // Both come back from the file, though it has more than one root.
    ASSERT_TRUE(XMLSettingsStore::openPath(path(key), key, true));
    EXPECT_EQ(XMLSettingsStore::fileVersion(path(key)), 1.0);
    EXPECT_EQ(who(key), QStringLiteral("two"));
    std::unique_ptr<XMLSerializable> read(XMLSettingsStore::readObject(key, QStringLiteral("int")));
    ASSERT_NE(dynamic_cast<IntProperty *>(read.get()), nullptr);
    EXPECT_EQ(static_cast<IntProperty *>(read.get())->value(), 5);
}

TEST_F(XMLSettingsStoreTest, KeysNeverOpened)
{
    EXPECT_FALSE(XMLSettingsStore::save(QStringLiteral("other")));
    EXPECT_FALSE(XMLSettingsStore::closeFile(QStringLiteral("other")));
    // Reading puts an empty document without a path under the key.
    EXPECT_EQ(XMLSettingsStore::readObject(QStringLiteral("other"), QStringLiteral("root")),
              nullptr);
    EXPECT_TRUE(XMLSettingsStore::isOpen(QStringLiteral("other")));
    // Works now only because the read above left a document under the key.
    ASSERT_TRUE(storeWho(QStringLiteral("other"), QStringLiteral("x")));
    // The document has no path, so there is nowhere to write it.
    EXPECT_FALSE(XMLSettingsStore::save(QStringLiteral("other")));
    EXPECT_TRUE(XMLSettingsStore::closeFile(QStringLiteral("other")));
    EXPECT_FALSE(XMLSettingsStore::isOpen(QStringLiteral("other")));
}

// Closing drops unsaved changes and still returns true, so a caller that wants them kept must save
// first.
TEST_F(XMLSettingsStoreTest, ClosingDoesNotWrite)
{
    writeStoreFile(path(key), settingsFile("1.0", "on disk"));
    ASSERT_TRUE(XMLSettingsStore::openPath(path(key), key, false));
    ASSERT_TRUE(storeWho(key, QStringLiteral("in memory")));
    ASSERT_TRUE(XMLSettingsStore::closeFile(key));
    EXPECT_TRUE(readStoreFile(path(key)).contains("on disk"));
}

// A second factory for a registered name; it builds the wrong type so that
// a registration that replaced the first would show.
class SecondBoolFactory : public XMLSerializableFactory
{
public:
    XMLSerializable *create() const override { return new IntProperty; }
    QString typeName() const override { return QStringLiteral("Bool"); }
};

TEST(XMLSerializableFactoryTest, FirstRegistrationWins)
{
    // The test registers nothing before this point, so the built-in factory is already in place.
    ASSERT_TRUE(XMLSerializableFactory::isRegistered(QStringLiteral("Bool")));
    SecondBoolFactory second; // stays ours: it was not taken
    // True although the name is taken, so the result does not tell the caller whether this factory
    // is the one in use.
    EXPECT_TRUE(second.registerSelf());

    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral("<Bool>true</Bool>")));
    // The factory is chosen by the element's tag name. Had the second one replaced the first, this
    // would build an IntProperty and the cast below would give null.
    std::unique_ptr<XMLSerializable> object(
        XMLSerializableFactory::createFromElement(document.documentElement()));
    ASSERT_NE(dynamic_cast<BoolProperty *>(object.get()), nullptr);
    EXPECT_TRUE(static_cast<BoolProperty *>(object.get())->value());

    ASSERT_TRUE(document.setContent(QStringLiteral("<QueryExpression/>")));
    // An unknown tag gives null, so callers have to check before using the result.
    EXPECT_EQ(XMLSerializableFactory::createFromElement(document.documentElement()), nullptr);
    EXPECT_FALSE(XMLSerializableFactory::isRegistered(QStringLiteral("QueryExpression")));
    for (const char *name : {"PropertyList", "Bool", "ByteArray", "Color", "Date", "Double", "Font",
                             "Int", "Point", "Rect", "Size", "StringList", "String", "Time"})
        EXPECT_TRUE(XMLSerializableFactory::isRegistered(QString::fromLatin1(name))) << name;
}

} // namespace

} // namespace xmlsettingsstore_test

// The settings store: documents and paths by key, the version check with
// its archive copies, the fixed file header, the factory registry, and the
// placing of objects into documents.
//
// Two rules guard the user's files beyond the plain format: a file of a
// newer version is never written over (this system's settings for it live
// in the archive copy it reads instead), and every write goes to a
// temporary file that is renamed over the target, so a crash leaves the old
// file or the new one, never half of one.

#include "coreutil/xmlsettingsstore.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTextStream>

#include "coreutil/xmlserializable.h"

namespace
{

const QString storeVarNameAttribute = QStringLiteral("varName");
constexpr double currentVersionNumber = 1.0;

struct SettingsStore
{
    QHash<QString, QDomDocument> documents;
    QHash<QString, QString> paths;
    QHash<QString, XMLSerializableFactory *> factories;
    QString settingsDirectory;

    ~SettingsStore() { qDeleteAll(factories); }
};

SettingsStore &settingsStore()
{
    static SettingsStore instance;
    return instance;
}

// What the header comment of a document says.
struct Version
{
    bool fromComment = false;
    QString text; // between the first and the next "=", trimmed
    double number = 1.0;
};

Version versionOf(const QDomDocument &document)
{
    Version version;
    const QDomNode second = document.firstChild().nextSibling();
    if (second.isNull() || !second.isComment()) return version;
    const QString comment = second.nodeValue();
    const qsizetype equals = comment.indexOf(QLatin1Char('='));
    if (equals >= 0)
    {
        const qsizetype next = comment.indexOf(QLatin1Char('='), equals + 1);
        version.text = comment.mid(equals + 1, next < 0 ? -1 : next - equals - 1).trimmed();
    }
    version.fromComment = true;
    bool ok = false;
    version.number = version.text.toDouble(&ok);
    if (!ok) version.number = 0; // not a number: counts as older
    return version;
}

// Parse errors are ignored: what was parsed stays. A file holds one
// top-level element per stored object, which a strict parser stops at after
// the first; such a file is read again inside a wrapper element so that no
// object is lost (and dropped by the next save).
QDomDocument readDocument(QFile &file)
{
    const QByteArray bytes = file.readAll();
    QDomDocument document;
    if (document.setContent(bytes)) return document;

    QByteArray body = bytes;
    bool declared = false;
    if (body.startsWith("<?xml"))
    {
        const qsizetype end = body.indexOf("?>");
        if (end < 0) return document;
        body.remove(0, end + 2);
        declared = true;
    }
    QDomDocument wrapped;
    if (!wrapped.setContent("<wrapper>" + body + "</wrapper>")) return document;
    QDomDocument whole;
    if (declared)
        whole.appendChild(whole.createProcessingInstruction(
            QStringLiteral("xml"), QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
    for (QDomNode node = wrapped.documentElement().firstChild(); !node.isNull();
         node = node.nextSibling())
    {
        // Text between the top-level nodes is no content of a document.
        if (!node.isText()) whole.appendChild(whole.importNode(node, true));
    }
    return whole;
}

QString absoluteClean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The folder for copies of path made under versionText:
// "archives/<version>" in the settings directory, one level deeper, in a
// folder named after the file's own folder, when the file lies elsewhere.
QString archiveFolder(const QString &path, const QString &versionText)
{
    const QString settings = XMLSettingsStore::settingsDirectory();
    QString folder = QDir(settings).filePath(QStringLiteral("archives/") + versionText);
    const QFileInfo file(path);
    if (absoluteClean(file.absolutePath()) != absoluteClean(settings))
        folder += QLatin1Char('/') + file.dir().dirName();
    return folder;
}

QString archiveCopy(const QString &path, const QString &versionText)
{
    return archiveFolder(path, versionText) + QLatin1Char('/') + QFileInfo(path).fileName();
}

// The header: the XML declaration first, the version comment after it.
void rebuildHeader(QDomDocument &document)
{
    if (document.firstChild().isProcessingInstruction())
        document.removeChild(document.firstChild());
    const QDomNode declaration = document.insertBefore(
        document.createProcessingInstruction(QStringLiteral("xml"),
                                             QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")),
        document.firstChild());
    if (declaration.nextSibling().isComment()) document.removeChild(declaration.nextSibling());
    document.insertAfter(document.createComment(QStringLiteral("quarnel-xml-version=") +
                                                XMLSettingsStore::currentVersion()),
                         declaration);
}

} // namespace

QString XMLSettingsStore::currentVersion()
{
    return QStringLiteral("1.0");
}

double XMLSettingsStore::fileVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 1.0;
    return versionOf(readDocument(file)).number;
}

bool XMLSettingsStore::openFile(const QString &directory, const QString &fileName,
                                const QString &key, bool reload)
{
    return openPath(QDir(directory).absoluteFilePath(fileName), key, reload);
}

bool XMLSettingsStore::openPath(const QString &path, const QString &key, bool reload)
{
    SettingsStore &s = settingsStore();
    if (!reload && s.documents.contains(key)) return false;

    QDomDocument document;
    QFile file(path);
    if (file.exists() && file.open(QIODevice::ReadOnly))
    {
        document = readDocument(file);
        file.close();
    }
    const Version version = versionOf(document);

    bool rewrite = false;
    if (version.number < currentVersionNumber)
    {
        const QString text = version.text.isEmpty() ? currentVersion() : version.text;
        const QString copy = archiveCopy(path, text);
        QDir().mkpath(QFileInfo(copy).absolutePath());
        // An existing copy is the oldest one and stays.
        if (!QFileInfo::exists(copy)) QFile::copy(path, copy);
        // Rewritten only once the old file is safe in the archive.
        rewrite = QFileInfo::exists(copy);
    }
    else if (version.number > currentVersionNumber)
    {
        // A newer system's file: this system keeps its own copy aside.
        document = QDomDocument();
        const QString copy = archiveCopy(path, currentVersion());
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile archived(copy);
        if (archived.exists())
        {
            if (!archived.open(QIODevice::ReadOnly)) return false;
            document = readDocument(archived);
        }
    }

    s.documents.insert(key, document);
    s.paths.insert(key, path);
    if (rewrite) save(key);
    return true;
}

bool XMLSettingsStore::isOpen(const QString &key)
{
    return settingsStore().documents.contains(key);
}

XMLSerializable *XMLSettingsStore::readObject(const QString &key, const QString &name)
{
    SettingsStore &s = settingsStore();
    auto it = s.documents.find(key);
    if (it == s.documents.end()) it = s.documents.insert(key, QDomDocument());
    for (QDomNode node = it->firstChild(); !node.isNull(); node = node.nextSibling())
    {
        if (!node.isElement()) continue;
        const QDomElement element = node.toElement();
        if (element.attribute(storeVarNameAttribute) == name)
            return XMLSerializableFactory::createFromElement(element);
    }
    return nullptr;
}

bool XMLSettingsStore::save(const QString &key)
{
    SettingsStore &s = settingsStore();
    auto it = s.documents.find(key);
    if (it == s.documents.end()) return false;
    if (!s.settingsDirectory.isEmpty() && !QFileInfo::exists(s.settingsDirectory) &&
        !QDir().mkpath(s.settingsDirectory))
        return false;
    const QString path = s.paths.value(key);
    if (path.isEmpty()) return false; // a document that was never opened from a file

    QString target = path;
    if (fileVersion(path) > currentVersionNumber) target = archiveCopy(path, currentVersion());
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) return false;

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) return false;
    rebuildHeader(*it);
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    it->save(stream, 1);
    stream.flush();
    return stream.status() == QTextStream::Ok && file.commit();
}

bool XMLSettingsStore::closeFile(const QString &key)
{
    SettingsStore &s = settingsStore();
    if (!s.documents.contains(key)) return false;
    s.documents.remove(key);
    s.paths.remove(key);
    return true;
}

QString XMLSettingsStore::path(const QString &key)
{
    return settingsStore().paths.value(key);
}

QString XMLSettingsStore::settingsDirectory()
{
    return settingsStore().settingsDirectory;
}

void XMLSettingsStore::setSettingsDirectory(const QString &path)
{
    settingsStore().settingsDirectory = path;
}

bool XMLSerializable::storeInDocument(const QString &key) const
{
    SettingsStore &s = settingsStore();
    auto it = s.documents.find(key);
    if (it == s.documents.end()) return false;
    QDomElement element = toElement(*it);
    // Value objects do not name themselves; the document needs the name to
    // find the element again.
    element.setAttribute(storeVarNameAttribute, varName());
    for (QDomElement old = it->firstChildElement(); !old.isNull(); old = old.nextSiblingElement())
    {
        if (old.attribute(storeVarNameAttribute) == varName())
        {
            it->replaceChild(element, old);
            return true;
        }
    }
    it->appendChild(element);
    return true;
}

bool XMLSerializableFactory::registerSelf()
{
    SettingsStore &s = settingsStore();
    if (!s.factories.contains(typeName())) s.factories.insert(typeName(), this);
    return true;
}

bool XMLSerializableFactory::isRegistered(const QString &typeName)
{
    return settingsStore().factories.contains(typeName);
}

XMLSerializable *XMLSerializableFactory::createFromElement(const QDomElement &element)
{
    const XMLSerializableFactory *factory =
        settingsStore().factories.value(element.nodeName(), nullptr);
    if (!factory) return nullptr;
    XMLSerializable *object = factory->create();
    object->fromElement(element);
    return object;
}

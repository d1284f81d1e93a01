// Settings files as trees of values (korvexsettings.h).

#include "coreutil/korvexsettings.h"

#include <QDir>

#include "coreutil/pathutil.h"
#include "coreutil/prefsmanager.h"
#include "coreutil/propertylist.h"
#include "coreutil/xmlsettingsstore.h"

namespace
{

// Keeps one settings file as a tree of property lists in memory and reads and writes values in it
// by section and slash-separated path. Construction opens the file and loads the tree; the getters
// and setters then work on that tree alone, and changes reach the file only through save().
// Everything after load() relies on root being non-null.
PropertyList *asList(XMLSerializable *object)
{
    return dynamic_cast<PropertyList *>(object);
}

} // namespace

PropertyList *findPropertyList(const QString &path, PropertyList *list, bool create)
{
    if (!list) return nullptr;
    const qsizetype slash = path.indexOf(u'/');
    // The last component names a value, not a list, so the walk stops before it: for "a/b/c" the
    // result is list "b" inside "a", and the caller looks up "c" there.
    if (slash < 0) return list;
    const QString head = path.left(slash);
    const QString rest = path.mid(slash + 1);
    if (PropertyList *next = asList(list->property(head)))
        return findPropertyList(rest, next, create);
    if (!create) return nullptr;
    // The parent list owns the new one after setProperty(), so made is only borrowed for the next
    // step.
    auto *made = new PropertyList(head, true);
    list->setProperty(head, made); // deletes a value that was there
    return findPropertyList(rest, made, create);
}

KorvexSettings::KorvexSettings(const QString &file, const QString &rootName, const QString &dir)
    : rootListName(rootName.isEmpty() ? QStringLiteral("Settings") : rootName), fileName(file),
      relative(dir.isEmpty() ? file : dir + QDir::separator() + file), clientsDir(dir)
{
    // Runs once the members are initialised, because load() uses all four of them.
    KorvexSettings::load();
}

KorvexSettings::~KorvexSettings() = default;

void KorvexSettings::load()
{
    const QString settings = XMLSettingsStore::settingsDirectory();
    QDir settingsDir(settings);
    if (!clientsDir.isEmpty() && !settingsDir.exists(clientsDir))
        settingsDir.mkdir(clientsDir); // the outcome shows when the file is saved
    const QString directory =
        clientsDir.isEmpty() ? settings : settings + QDir::separator() + clientsDir;

    // The file must be open under the key in relative before readObject() can look up the root
    // element with that same key.
    if (Prefs::Manager *manager = Prefs::Manager::instance())
        manager->openFile(directory, fileName, relative);
    else
        XMLSettingsStore::openFile(directory, fileName, relative, false);

    // A root element of another kind than a list is treated as absent.
    XMLSerializable *object = XMLSettingsStore::readObject(relative, rootListName);
    root.reset(asList(object));
    if (!root)
    {
        // The failed cast left root empty, so nothing else owns the object; deleting null is
        // harmless when there was no element.
        delete object;
        root = std::make_unique<PropertyList>(rootListName, true);
    }
    root->setVarName(rootListName);
}

QVariant KorvexSettings::value(const QString &section, const QString &subPath,
                               const QVariant &defaultValue) const
{
    PropertyList *sectionList = asList(root->property(section));
    if (!sectionList) return defaultValue;
    PropertyList *list = findPropertyList(subPath, sectionList, false);
    if (!list) return defaultValue;
    const QString name = lastPathComponent(subPath, u'/');
    // Tells a missing name apart from a stored value before the list is asked for it.
    if (!list->properties().contains(name)) return defaultValue;
    return list->value(name, defaultValue);
}

QVariant KorvexSettings::sectionValue(const QString &section, const QVariant &defaultValue) const
{
    return root->value(section, defaultValue);
}

void KorvexSettings::setValue(const QString &section, const QString &subPath, const QVariant &value)
{
    PropertyList *sectionList = asList(root->property(section));
    // A section that holds a plain value also gives null here, and the new list then replaces that
    // value.
    if (!sectionList)
    {
        sectionList = new PropertyList(QString(), true);
        root->setProperty(section, sectionList);
    }
    PropertyList *list = findPropertyList(subPath, sectionList, true);
    const QString name = lastPathComponent(subPath, u'/');
    // A null variant means removal, so a later value() call returns its caller's default again.
    if (value.isNull())
        list->removeProperty(name);
    else
        list->setValue(name, value);
}

void KorvexSettings::setSectionValue(const QString &section, const QVariant &value)
{
    if (value.isNull())
        root->removeProperty(section);
    else
        root->setValue(section, value);
}

bool KorvexSettings::save()
{
    // The tree goes into the store's document first, and the file is written from there; if the
    // first step fails, no write is attempted.
    if (!root->storeInDocument(relative)) return false;
    return XMLSettingsStore::save(relative);
}

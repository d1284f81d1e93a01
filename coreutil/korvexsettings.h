// One settings file seen as a tree of values.
//
// The file's root property list (named after the file's kind) holds values
// and nested lists; a value is addressed by a section (an entry of the root
// list) and a '/'-separated sub-path below it. The file is opened through the
// settings store; save stores the root list back into the open document and
// writes the file (through a temporary file and a rename). The settings
// manager makes one for every read that reaches a file and one per file in a
// flush.

#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class PropertyList;

class KorvexSettings
{
public:
    // rootName empty: "Settings". Loads at once.
    KorvexSettings(const QString &fileName, const QString &rootName, const QString &clientsDir);
    virtual ~KorvexSettings();
    KorvexSettings(const KorvexSettings &) = delete;
    KorvexSettings &operator=(const KorvexSettings &) = delete;

    // Opens the file (creating the workspace directory when it is missing)
    // and reads the root list out of its document.
    virtual void load();

    // The value at section and sub-path, or the default; creates nothing.
    QVariant value(const QString &section, const QString &subPath,
                   const QVariant &defaultValue) const;
    QVariant sectionValue(const QString &section, const QVariant &defaultValue) const;
    // Stores (or, for a null value, removes) a value below the section,
    // creating the lists on the way. The file is written only by save.
    void setValue(const QString &section, const QString &subPath, const QVariant &value);
    void setSectionValue(const QString &section, const QVariant &value);
    bool save();

    const QString &name() const { return rootListName; }
    const QString &relativeName() const { return relative; }

private:
    QString rootListName;
    QString fileName;
    QString relative;
    QString clientsDir;
    std::unique_ptr<PropertyList> root;
};

// The list that holds the last component of path, walking down from list;
// with create, missing lists (or plain values in their place) become new
// lists. Null when not creating and a component is missing.
PropertyList *findPropertyList(const QString &path, PropertyList *list, bool create);

// A named, nestable list of serialisable values: the form in which the
// settings files keep their settings. Entries are looked up by name; a
// managed list deletes its entries when it goes.

#pragma once

#include <QHash>
#include <QString>
#include <QVariant>

#include "coreutil/xmlserializable.h"

class PropertyList final : public XMLSerializable
{
public:
    PropertyList();
    explicit PropertyList(const QString &name, bool managed = true);
    ~PropertyList() override;
    // The list owns raw pointers: no copies.
    PropertyList(const PropertyList &) = delete;
    PropertyList &operator=(const PropertyList &) = delete;

    static QString staticTypeName() { return QStringLiteral("PropertyList"); }

    // Null when the name is absent or holds null.
    XMLSerializable *property(const QString &name) const;
    // Takes ownership of object (which may be null); the object the entry
    // held before is deleted, whatever isManaged says.
    void setProperty(const QString &name, XMLSerializable *object);
    void removeProperty(const QString &name);

    // Stores a new value object chosen by the variant's exact type; an
    // invalid variant leaves the name holding null, a type without a value
    // class leaves the list as it was.
    void setValue(const QString &name, const QVariant &value);
    // The default when the entry is absent or null; an invalid variant for
    // an entry that is not a plain value (a nested list).
    QVariant value(const QString &name, const QVariant &defaultValue = QVariant()) const;

    const QHash<QString, XMLSerializable *> &properties() const { return propertyEntries; }

    bool isManaged() const { return ownsEntries; }
    void setManaged(bool managed) { ownsEntries = managed; }
    void setVarName(const QString &name) { listName = name; }

    QDomElement toElement(QDomDocument &document) const override;
    void fromElement(const QDomElement &element) override;
    QString typeName() const override { return staticTypeName(); }
    QString varName() const override { return listName; }

private:
    void clear();

    QHash<QString, XMLSerializable *> propertyEntries;
    QString listName;
    bool ownsEntries = true;
};

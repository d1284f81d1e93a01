// Objects that write their state as one XML element and are rebuilt from it
// by the element's tag: the abstract object, the factories registered under
// the type names, and the small element helpers the value forms share.
//
// The registry behind the factories belongs to the settings store
// (xmlsettingsstore.h), which owns every registered factory.

#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QDomNode>
#include <QList>
#include <QPoint>
#include <QString>

class XMLSerializable
{
public:
    XMLSerializable() = default;
    XMLSerializable(const XMLSerializable &) = default;
    XMLSerializable &operator=(const XMLSerializable &) = default;
    virtual ~XMLSerializable() = default;

    // A new element of document holding the whole state, not yet attached.
    virtual QDomElement toElement(QDomDocument &document) const = 0;
    virtual void fromElement(const QDomElement &element) = 0;
    // The tag toElement writes and the registry key.
    virtual QString typeName() const = 0;
    // The name matched against "varName" in a settings document.
    virtual QString varName() const = 0;

    // Puts this object's element into the open document of key, replacing
    // the top-level element with the same "varName" or appending one.
    // False when the key is not open. Nothing is written to disk.
    bool storeInDocument(const QString &key) const;
};

class XMLSerializableFactory
{
public:
    XMLSerializableFactory() = default;
    XMLSerializableFactory(const XMLSerializableFactory &) = delete;
    XMLSerializableFactory &operator=(const XMLSerializableFactory &) = delete;
    virtual ~XMLSerializableFactory() = default;

    // A new object in its default state, owned by the caller.
    virtual XMLSerializable *create() const = 0;
    virtual QString typeName() const = 0;

    // Hands this factory to the store under its type name unless that name
    // is taken; the first registration wins, and a factory that was not
    // taken stays with its creator. True when the name is registered
    // afterwards.
    bool registerSelf();

    static bool isRegistered(const QString &typeName);

    // A new object read from element through the factory registered under
    // its tag; null when there is none.
    static XMLSerializable *createFromElement(const QDomElement &element);
};

template <typename T> class XMLFactory : public XMLSerializableFactory
{
public:
    XMLSerializable *create() const override { return new T; }
    QString typeName() const override { return T::staticTypeName(); }
};

// Registers the factories of the property list and every value type that
// has one. Called from main (and the test main) rather than from static
// initialisers, which a static library may drop at link time.
void registerXmlFactories();

// --- Element helpers: every name match is exact, on the node name --------

QDomElement findChildElement(const QDomNode &parent, const QString &name);
QList<QDomElement> childElements(const QDomNode &parent, const QString &name);

QDomElement createTextElement(QDomDocument &document, const QString &name, const QString &text);
// text in the local 8-bit encoding.
QDomElement createTextElement(QDomDocument &document, const QString &name, const char *text);
QDomElement createIntElement(QDomDocument &document, const QString &name, int value);
QDomElement createBoolElement(QDomDocument &document, const QString &name, bool value);
QDomElement createPointElement(QDomDocument &document, const QString &name, const QPoint &point);

// Each sets out from the child of that name, or to the default when the
// parent has no such child.
void readTextElement(const QDomNode &parent, const QString &name, QString &out,
                     const QString &defaultValue = QString());
// Text that is not a decimal number reads as 0.
void readIntElement(const QDomNode &parent, const QString &name, int &out, int defaultValue = 0);
// True only for the text "true" exactly.
void readBoolElement(const QDomNode &parent, const QString &name, bool &out,
                     bool defaultValue = false);
// A missing coordinate reads as 0.
void readPointElement(const QDomNode &parent, const QString &name, QPoint &out);

// How the query engine reads an object's properties: QueryPropertyReader is
// the interface it evaluates against, QObjectQueryPropertyReader the reader
// over one QObject's meta properties. Server objects (obj/object.h) are such
// readers of themselves and add the properties of their type. The query
// engine itself stands on these two and nothing more.

#pragma once

#include <QByteArray>
#include <QList>
#include <QVariant>

class QObject;

class QueryPropertyReader
{
public:
    virtual ~QueryPropertyReader() = default;
    // The value of the property with this UTF-8 name; invalid when none.
    virtual QVariant readProperty(const char *name) const = 0;
    virtual QList<QByteArray> propertyNames() const = 0;
};

class QObjectQueryPropertyReader : public QueryPropertyReader
{
public:
    // Not owned; null gives a reader without properties.
    explicit QObjectQueryPropertyReader(const QObject *object) : object(object) {}

    QVariant readProperty(const char *name) const override;
    // The static meta properties, each once, collected on the first call
    // and kept; then the dynamic ones, read anew every time.
    QList<QByteArray> propertyNames() const override;

private:
    const QObject *object;
    mutable QList<QByteArray> staticNames;
    mutable bool staticNamesRead = false;
};

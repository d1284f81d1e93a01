// The property reader over one QObject (see querypropertyreader.h).

#include "coreutil/querypropertyreader.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QObject>

QVariant QObjectQueryPropertyReader::readProperty(const char *name) const
{
    if (!object) return QVariant();
    return object->property(name);
}

QList<QByteArray> QObjectQueryPropertyReader::propertyNames() const
{
    if (!object) return {};
    if (!staticNamesRead)
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = 0; i < meta->propertyCount(); ++i)
        {
            const QByteArray name(meta->property(i).name());
            // A subclass that redeclares a base class's property makes the name appear twice in
            // this range; only its first place is kept.
            if (!staticNames.contains(name)) staticNames.append(name);
        }
        staticNamesRead = true;
    }
    // Dynamic names go into this copy, not the kept list, so one removed from the object is gone
    // at the next call.
    QList<QByteArray> names = staticNames;
    names.append(object->dynamicPropertyNames());
    return names;
}

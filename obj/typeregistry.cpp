// The object type registry (see typeregistry.h) and the start-up
// registration of the object base's own types.

#include "obj/typeregistry.h"

#include <QMetaObject>
#include <QMetaProperty>

#include "obj/object.h"
#include "obj/registration_p.h"
#include "obj/stash.h"
#include "obj/translationmap.h"

namespace Obj
{

TypeRegistry &typeRegistry()
{
    static TypeRegistry registry;
    return registry;
}

TypeInfo registerType(TypeRegistry &registry, int type, const QMetaObject *metaObject)
{
    const TypeInfo info{type, metaObject};
    registry.insert(type, info);
    return info;
}

TypeInfo findTypeInfo(const TypeRegistry &registry, int type)
{
    return registry.value(type, TypeInfo());
}

QStringList typePropertyNames(const TypeRegistry &registry, Stash *stash, int type)
{
    const TypeInfo info = findTypeInfo(registry, type);
    if (info.type == noObjectType || !info.metaObject) return {};
    // The form specifications that name a form type's fields are not part
    // of the object model yet.
    if (isFormType(type)) return {};
    QStringList names;
    for (int i = 0; i < info.metaObject->propertyCount(); ++i)
    {
        const QString name = QString::fromLatin1(info.metaObject->property(i).name());
        if (name != QLatin1String("objectName")) names.append(name);
    }
    return names;
}

QString propertyDisplayName(const TypeRegistry &registry, int type, const QString &name)
{
    if (type == noObjectType) return name;
    const TypeInfo info = findTypeInfo(registry, type);
    if (info.type == noObjectType || !info.metaObject) return QString();
    // Loaded here too: a display name may be asked for before any object
    // was made.
    loadTranslations();
    const QHash<QString, QString> &table = translationTable();
    for (const QMetaObject *meta = info.metaObject; meta; meta = meta->superClass())
    {
        const auto hit =
            table.constFind(QStringLiteral("%1_%2").arg(QLatin1String(meta->className()), name));
        if (hit != table.constEnd()) return hit.value();
    }
    return name;
}

void registerObjectTypes()
{
    // Objects and the stash's announcements travel in queued signals and
    // variants. The concrete object classes register their type ids here
    // as they join the object model.
    qRegisterMetaType<Obj::Object *>("Obj::Object*");
    qRegisterMetaType<Obj::Stash::SignalStatus>("Obj::Stash::SignalStatus");
}

} // namespace Obj

// The object type registry: for each object type id that has a class, the
// class's meta-object. It answers which property names an object of a type
// has (queries read them) and how a property of a type is shown to people,
// climbing the class's bases through the translation table
// (obj/translationmap.h). Filled by the start-up registrations
// (registerObjectTypes, called from registerObj) and kept until exit.

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

struct QMetaObject;

namespace Obj
{

class Stash;

// The type id that stands for "no type" throughout the object model; an
// object of this type is private to its stash.
constexpr int noObjectType = 34;

struct TypeInfo
{
    int type = noObjectType;
    const QMetaObject *metaObject = nullptr;
};

using TypeRegistry = QHash<int, TypeInfo>;

// The process-wide registry, created empty on first use.
TypeRegistry &typeRegistry();
// Replaces an earlier entry of the same id.
TypeInfo registerType(TypeRegistry &registry, int type, const QMetaObject *metaObject);
// A copy of the entry; for an absent id one of type 34 without meta-object.
TypeInfo findTypeInfo(const TypeRegistry &registry, int type);
// The properties of the type's class in index order (inherited ones first),
// without "objectName"; empty for an absent id. A form type's names are the
// fields of its form specification, which the stash does not offer yet, so
// they come back empty for now.
QStringList typePropertyNames(const TypeRegistry &registry, Stash *stash, int type);
// Type 34: the name unchanged; an unregistered id: empty; else the first
// translation found for "<class>_<name>" from the class up through its
// bases, or the name itself.
QString propertyDisplayName(const TypeRegistry &registry, int type, const QString &name);

} // namespace Obj

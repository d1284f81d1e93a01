// The display texts of object properties, one process-wide table from
// "<class name>_<property name>" to the text people see ("Obj::File" and
// "depotPath" give "Depot Location"). The first object construction fills
// it, translating each text in the context "Obj::TranslationMap" at that
// moment; the type registry (obj/typeregistry.h) reads it.

#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace Obj
{

// Exists only to give the display texts their translation context.
class TranslationMap : public QObject
{
    Q_OBJECT
};

// Created empty on first use.
QHash<QString, QString> &translationTable();
// Fills the table once: the marker "$$Obj::Translations" first, then every
// entry; a filled table is left alone.
void loadTranslations();

} // namespace Obj

// The framework's table of the character sets the client library supports.
//
// CharSetMap::lookup maps a charset name as users, settings files or the
// server spell it ("utf8", "UTF-16", "Shift-JIS", "ISO 8859-1") to its entry:
// the client library's charset id, the IANA MIB number, a display name and
// two group names. The connection configuration accepts a charset setting
// only when the table knows it; the temporary file store takes the id of a
// Unicode file's charset from it. Building and lookups are traced in the log
// category "CharSetMap".

#pragma once

#include <QList>
#include <QString>

struct CharSetInfo
{
    int charSet = 0;
    int mib = -1;
    QString name;
    QString displayName;
    QString groupTitle;
    QString groupName;
    bool hasBom = false;
};

namespace CharSetMap
{

// The entry the name stands for (hyphens and case ignored, key name before
// display name, first match wins), or the first entry ("none", id 0).
CharSetInfo lookup(const QString &name);
// The whole table, built on first use.
QList<CharSetInfo> list();
// Appends the table's entries to the list; called by list() under its lock.
void build(QList<CharSetInfo> &entries);

// Registers the log category "CharSetMap"; called from main and the test main.
void registerCategories();

} // namespace CharSetMap

CharSetInfo NewCharSetInfo(int charSet, int mib, const char *name, const char *display,
                           const char *title, const char *group);
CharSetInfo NewCharSetInfoBom(int charSet, int mib, const char *name, bool bom, bool littleEndian,
                              const char *base, const char *title, const char *group);
// "UTF-16, Big-Endian, no BOM" and the like, from the base name and flags.
QString bomDisplayName(bool bom, bool littleEndian, const char *base);

// The charset name table (charsetmap.h).

#include "coreutil/charsetmap.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include "coreutil/debuglog.h"

namespace
{

const char *const logCategory = "CharSetMap";

QString charSetTr(const char *text)
{
    return QCoreApplication::translate("CharSetMap", text);
}

// Callers ask this before they build a trace text, which saves the string work while tracing is
// off. Asking also registers the category if it is absent.
bool tracing()
{
    return DebugLog::Category::get(logCategory)->isEnabled(1);
}

// Does no level check of its own, and DebugLog::write has none either: a call not guarded by
// tracing() is logged whatever the category's level.
void trace(const QString &text)
{
    DebugLog::write(1, logCategory, text);
}

QString joined(const QStringList &fields)
{
    return fields.join(QStringLiteral(" : "));
}

QString flag(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

// Name and display name compare without hyphens and case.
QString key(const QString &text)
{
    QString k = text;
    // Spaces stay. "ISO-8859-1" becomes "iso88591" and meets the key name iso8859-1, while "ISO
    // 8859-1" becomes "iso 88591" and meets the display name of the same entry.
    k.remove(u'-');
    return k.toLower();
}

struct Table
{
    QMutex mutex;
    QList<CharSetInfo> entries;
};

Table &table()
{
    static Table t;
    return t;
}

} // namespace

// Little-endian with a mark is the plain case, and the suffixes name what departs from it: true,
// true, "UTF-16" gives "UTF-16", and true, false gives "UTF-16, Big-Endian". A base without a
// Unicode prefix, such as "System Default", comes back without a suffix whatever the flags.
QString bomDisplayName(bool bom, bool littleEndian, const char *base)
{
    // The prefix tests below read the translated base, so a translation has to keep the leading
    // "UTF-8", "UTF-16" or "UTF-32" for the suffixes to appear.
    QString name = charSetTr(base);
    if (name.startsWith(QStringLiteral("UTF-8")))
    {
        if (!bom) name += QStringLiteral(", ") + charSetTr("no BOM");
    }
    else if (name.startsWith(QStringLiteral("UTF-16")) || name.startsWith(QStringLiteral("UTF-32")))
    {
        if (!littleEndian) name += QStringLiteral(", ") + charSetTr("Big-Endian");
        if (!bom) name += QStringLiteral(", ") + charSetTr("no BOM");
    }
    return name;
}

CharSetInfo NewCharSetInfo(int charSet, int mib, const char *name, const char *display,
                           const char *title, const char *group)
{
    if (tracing())
        trace("NewCharSetInfo passed data: " +
              joined({QString::number(charSet), QString::number(mib), QString::fromUtf8(name),
                      QString::fromUtf8(display), QString::fromUtf8(title),
                      QString::fromUtf8(group)}));
    CharSetInfo info;
    info.charSet = charSet;
    info.mib = mib;
    info.name = charSetTr(name);
    info.displayName = charSetTr(display);
    info.groupTitle = charSetTr(title);
    info.groupName = charSetTr(group);
    // No flag comes in here, so entries made this way say false, "utf16" and "utf32" included.
    info.hasBom = false;
    if (tracing())
        trace("NewCharSetInfo csi struct: " +
              joined({QString::number(info.charSet), QString::number(info.mib), info.name,
                      info.displayName, info.groupTitle, info.groupName}));
    return info;
}

// Composes the display name from the flags. The byte order goes into that name only and is not
// kept in the entry, while bom is kept as hasBom.
CharSetInfo NewCharSetInfoBom(int charSet, int mib, const char *name, bool bom, bool littleEndian,
                              const char *base, const char *title, const char *group)
{
    if (tracing())
        trace("NewCharSetInfoBom passed data: " +
              joined({QString::number(charSet), QString::number(mib), QString::fromUtf8(name),
                      flag(bom), flag(littleEndian), QString::fromUtf8(base),
                      QString::fromUtf8(title), QString::fromUtf8(group)}));
    CharSetInfo info;
    info.charSet = charSet;
    info.mib = mib;
    info.name = charSetTr(name);
    info.displayName = bomDisplayName(bom, littleEndian, base);
    info.groupTitle = charSetTr(title);
    info.groupName = charSetTr(group);
    info.hasBom = bom;
    if (tracing())
        trace("NewCharSetInfoBom csi struct: " +
              joined({QString::number(info.charSet), QString::number(info.mib), info.name,
                      info.displayName, info.groupTitle, info.groupName, flag(info.hasBom)}));
    return info;
}

namespace CharSetMap
{

// The order matters, since lookup takes the first match. "UTF-8" finds utf8 (id 1) by its key name
// before utf8-bom (id 18), which has it as display name; "UTF-16, no BOM" finds utf16le (id 13),
// not the later utf16-nobom (id 3). The list is not cleared, so a second call on it would double
// the entries. Nothing here may call list() or lookup(): list() holds a non-recursive mutex
// meanwhile.
void build(QList<CharSetInfo> &e)
{
    const char *const uni = "Unicode";
    const char *const west = "Western European";
    // Has to stay first, because lookup falls back to the first entry for a name it does not know.
    e.append(NewCharSetInfoBom(0, -1, "none", false, false, "System Default", "System Default",
                               "System"));
    e.append(NewCharSetInfoBom(1, 106, "utf8", false, false, "UTF-8", uni, uni));
    e.append(NewCharSetInfoBom(18, 106, "utf8-bom", true, false, "UTF-8", uni, uni));
    e.append(NewCharSetInfo(17, 1015, "utf16", "UTF-16", uni, uni));
    e.append(NewCharSetInfoBom(13, 1014, "utf16le", false, true, "UTF-16", uni, uni));
    e.append(NewCharSetInfoBom(14, 1013, "utf16be", false, false, "UTF-16", uni, uni));
    e.append(NewCharSetInfoBom(15, 1014, "utf16le-bom", true, true, "UTF-16", uni, uni));
    e.append(NewCharSetInfoBom(16, 1013, "utf16be-bom", true, false, "UTF-16", uni, uni));
    e.append(NewCharSetInfo(3, 1015, "utf16-nobom", "UTF-16, no BOM", uni, uni));
    e.append(NewCharSetInfo(24, 1017, "utf32", "UTF-32", uni, uni));
    e.append(NewCharSetInfoBom(20, 1019, "utf32le", false, true, "UTF-32", uni, uni));
    e.append(NewCharSetInfoBom(21, 1018, "utf32be", false, false, "UTF-32", uni, uni));
    e.append(NewCharSetInfoBom(22, 1019, "utf32le-bom", true, true, "UTF-32", uni, uni));
    e.append(NewCharSetInfoBom(23, 1018, "utf32be-bom", true, false, "UTF-32", uni, uni));
    e.append(NewCharSetInfo(19, 1017, "utf32-nobom", "UTF-32, no BOM", uni, uni));
    e.append(NewCharSetInfo(2, 4, "iso8859-1", "ISO 8859-1", west, west));
    e.append(NewCharSetInfo(6, 3, "winansi", "WinAnsi 1252", west, west));
    e.append(NewCharSetInfo(7, 3, "winoem", "Windows-OEM 437", west, west));
    e.append(NewCharSetInfo(8, 0, "macosroman", "Mac OS Roman", west, west));
    e.append(NewCharSetInfo(9, 111, "iso8859-15", "ISO 8859-15", west, west));
    e.append(NewCharSetInfo(30, 2009, "cp850", "CP850", west, west));
    e.append(NewCharSetInfo(31, 2010, "cp858", "CP858", west, west));
    e.append(NewCharSetInfo(4, 17, "shiftjis", "Shift-JIS", "Japanese", "Japanese"));
    e.append(NewCharSetInfo(5, 18, "eucjp", "EUC-JP", "Japanese", "Japanese"));
    e.append(NewCharSetInfo(10, 8, "iso8859-5", "ISO 8859-5", "Cyrillic", "Cyrillic"));
    e.append(NewCharSetInfo(11, 2084, "koi8-r", "KOI8-R", "Cyrillic", "Cyrillic"));
    e.append(NewCharSetInfo(12, 2251, "cp1251", "WinAnsi 1251", "Cyrillic", "Cyrillic"));
    e.append(NewCharSetInfo(27, 36, "cp949", "CP949", "Korean", "Korean"));
    e.append(NewCharSetInfo(28, 113, "cp936", "CP936 GBK", "Chinese", "Chinese"));
    e.append(NewCharSetInfo(29, 2026, "cp950", "CP950 Big5", "Chinese", "Chinese"));
    e.append(NewCharSetInfo(32, 2253, "cp1253", "CP1253", "Greek", "Greek"));
    e.append(NewCharSetInfo(34, 10, "iso8859-7", "ISO 8859-7", "Greek", "Greek"));
}

QList<CharSetInfo> list()
{
    Table &t = table();
    // Held through the build, so a second thread waits and then finds the full table instead of
    // appending another set.
    QMutexLocker lock(&t.mutex);
    if (t.entries.isEmpty())
    {
        if (tracing()) trace(QStringLiteral("CharSetMap list being initialized."));
        // The texts are translated once, here; a translator installed later does not change them.
        build(t.entries);
    }
    // A copy, cheap because QList shares its data, so the caller can read it after the lock is
    // gone.
    return t.entries;
}

// An unknown or empty name gives the same entry as "none", so a caller that must tell them apart
// has to compare the names itself.
CharSetInfo lookup(const QString &name)
{
    const QString wanted = key(name);
    const QList<CharSetInfo> entries = list();
    for (const CharSetInfo &info : entries)
    {
        if (key(info.name) == wanted || key(info.displayName) == wanted)
        {
            if (tracing())
                trace("Lookup called for charname: " + name + " Returning zvName: " + info.name);
            return info;
        }
    }
    const CharSetInfo &first = entries.first();
    if (tracing()) trace("Failed to find charname: " + name + " Returning: " + first.name);
    return first;
}

// Creates the category at level 0 when it is absent, so a log configuration file written or
// completed afterwards lists it even if no charset was looked up yet.
void registerCategories()
{
    DebugLog::Category::get(logCategory);
}

} // namespace CharSetMap

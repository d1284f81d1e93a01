// The file type parser (filetype.h) and its process-wide memo table. The
// server sends the same few type texts for thousands of files, so after the
// first occurrence a text costs one locked hash look-up and a copy; texts
// that do not parse are not kept, so an unknown text is parsed again each
// time (nothing is ever removed, and a bad text cannot fill the table).

#include "coreutil/filetype.h"
#include "coreutil/filetype_p.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include "support/ascii.h"

namespace Obj
{

namespace
{

struct Memo
{
    QMutex lock;
    bool filled = false;
    QHash<QString, FileType> types;
};

Memo &memo()
{
    static Memo table;
    return table;
}

// The base words and the older single-word names, each with the flags of
// the modern type it stands for (in the comment); no stored-revision count.
struct Prefilled
{
    const char *text;
    qint32 baseType;
    qint32 modifiers;
};

const Prefilled prefilled[] = {
    {"text", 1, 0},          {"binary", 2, 0},   {"symlink", 3, 0},
    {"apple", 4, 0},         {"resource", 5, 0}, {"unicode", 6, 0},
    {"utf16", 7, 0},         {"utf8", 8, 0},     {"ctempobj", 2, 0x202}, // binary+Sw
    {"ctext", 1, 0x40},                                                  // text+C
    {"cxtext", 1, 0x44},                                                 // text+Cx
    {"ktext", 1, 0x8},                                                   // text+k
    {"kxtext", 1, 0xC},                                                  // text+kx
    {"ltext", 1, 0x100},                                                 // text+F
    {"tempobj", 2, 0x302},                                               // binary+FSw
    {"ubinary", 2, 0x100},                                               // binary+F
    {"uresource", 5, 0x100},                                             // resource+F
    {"uxbinary", 2, 0x104},                                              // binary+Fx
    {"xbinary", 2, 0x4},                                                 // binary+x
    {"xltext", 1, 0x104},                                                // text+Fx
    {"xtempobj", 2, 0x206},                                              // binary+Swx
    {"xtext", 1, 0x4},                                                   // text+x
    {"xunicode", 6, 0x4},                                                // unicode+x
    {"xutf16", 7, 0x4},                                                  // utf16+x
    {"xutf8", 8, 0x4},                                                   // utf8+x
};

// Caller holds the lock.
void fillIfEmpty(Memo &table)
{
    if (table.filled) return;
    for (const Prefilled &entry : prefilled)
    {
        FileType type;
        type.text = QString::fromLatin1(entry.text);
        type.baseType = entry.baseType;
        type.modifiers = entry.modifiers;
        table.types.insert(type.text, type);
    }
    table.filled = true;
}

qint32 baseTypeOf(QStringView word)
{
    static const struct
    {
        const char *word;
        qint32 code;
    } words[] = {{"text", 1},     {"binary", 2},  {"symlink", 3}, {"apple", 4},
                 {"resource", 5}, {"unicode", 6}, {"utf16", 7},   {"utf8", 8}};
    for (const auto &entry : words)
        if (word == QLatin1StringView(entry.word)) return entry.code;
    return 0;
}

bool isAllowedCount(quint32 count)
{
    if (count >= 1 && count <= 10) return true;
    switch (count)
    {
    case 16:
    case 32:
    case 64:
    case 128:
    case 256:
    case 512:
        return true;
    default:
        return false;
    }
}

// The flags and count of a modifier part; false on a broken rule (a letter
// twice, two of C/D/F, k with ko, a second S, a count outside the set).
bool parseModifiers(const QByteArray &part, qint32 &flags, quint32 &count)
{
    flags = 0;
    count = 0;
    const int n = static_cast<int>(part.size());
    for (int i = 0; i < n; ++i)
    {
        const char c = part[i];
        qint32 flag = 0;
        switch (c)
        {
        case 'm':
            flag = FileType::AlwaysWritable;
            break;
        case 'w':
            flag = FileType::Writable;
            break;
        case 'x':
            flag = FileType::Executable;
            break;
        case 'l':
            flag = FileType::Locking;
            break;
        case 'k':
            if (i + 1 < n && part[i + 1] == 'o')
            {
                flag = FileType::KeywordsOld;
                ++i;
            }
            else
                flag = FileType::Keywords;
            if (flags & (FileType::Keywords | FileType::KeywordsOld)) return false;
            flags |= flag;
            continue;
        case 'C':
            flag = FileType::StoreCompressed;
            break;
        case 'D':
            flag = FileType::StoreDelta;
            break;
        case 'F':
            flag = FileType::StoreFull;
            break;
        case 'S':
        {
            if (flags & FileType::StoredRevisions) return false;
            flags |= FileType::StoredRevisions;
            bool digits = false;
            quint32 value = 0;
            while (i + 1 < n && Ascii::IsDigit(static_cast<unsigned char>(part[i + 1])))
            {
                // Every digit is consumed; a long run only needs to stay
                // outside the allowed set, not to be exact.
                if (value <= 1024) value = value * 10 + static_cast<quint32>(part[i + 1] - '0');
                digits = true;
                ++i;
            }
            if (digits && !isAllowedCount(value)) return false;
            count = digits ? value : 0;
            continue;
        }
        default:
            continue; // letters outside the table are skipped
        }
        const qint32 storage =
            FileType::StoreCompressed | FileType::StoreDelta | FileType::StoreFull;
        if ((flags & flag) || ((flag & storage) && (flags & storage))) return false;
        flags |= flag;
    }
    return true;
}

} // namespace

FileType::FileType() : text(QStringLiteral("none")) {}

FileType::FileType(const QString &text)
{
    parse(text);
}

void FileType::parse(const QString &typeText)
{
    text = typeText;
    baseType = 0;
    modifiers = 0;
    storedRevisions = 0;

    Memo &table = memo();
    {
        QMutexLocker locker(&table.lock);
        fillIfEmpty(table);
        const auto found = table.types.constFind(typeText);
        if (found != table.types.constEnd())
        {
            *this = found.value();
            return;
        }
    }

    // The analysis runs without the lock.
    const qsizetype plus = typeText.indexOf(u'+');
    const qint32 base =
        baseTypeOf(plus < 0 ? QStringView(typeText) : QStringView(typeText).left(plus));
    if (base == 0) return;
    QByteArray part;
    if (plus >= 0)
    {
        part = typeText.mid(plus + 1).toLatin1();
        if (part.isEmpty()) return; // "text+" is not a type
    }
    qint32 flags = 0;
    quint32 count = 0;
    if (!parseModifiers(part, flags, count)) return;

    FileType parsed;
    parsed.text = typeText;
    parsed.baseType = base;
    parsed.modifiers = flags;
    parsed.storedRevisions = count;
    QMutexLocker locker(&table.lock);
    // A concurrent parse of the same text that stored first wins.
    auto stored = table.types.find(typeText);
    if (stored == table.types.end()) stored = table.types.insert(typeText, parsed);
    *this = stored.value();
}

int fileTypeMemoSizeForTesting()
{
    Memo &table = memo();
    QMutexLocker locker(&table.lock);
    fillIfEmpty(table);
    return static_cast<int>(table.types.size());
}

} // namespace Obj

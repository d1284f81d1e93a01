// The file type of a file revision as the server words it: a base type
// word, optionally "+" and modifier letters ("text", "binary+x",
// "binary+S10"), or one of the older single words ("ktext", "xbinary").
// Obj::FileType keeps the text exactly as sent plus what it means: the base
// type code, the modifier flags and the stored-revision count.
//
// The type belongs to the object model (hence the namespace), but the fstat
// record of the operations layer (op/fstat.h) holds two of them, and op/ may
// not include obj/; so it lives here in coreutil/, which both layers use.
// Parsing is memoised process-wide in one table under one mutex, shared by
// the main thread and the pool threads that read fstat replies.

#pragma once

#include <QMetaType>
#include <QString>

namespace Obj
{

class FileType
{
public:
    // Base type codes; 0 is unknown or unparsable.
    enum BaseType : qint32
    {
        Unknown = 0,
        Text = 1,
        Binary = 2,
        Symlink = 3,
        Apple = 4,
        Resource = 5,
        Unicode = 6,
        Utf16 = 7,
        Utf8 = 8,
    };
    // Modifier flags.
    enum Modifier : qint32
    {
        AlwaysWritable = 0x1,    // m
        Writable = 0x2,          // w
        Executable = 0x4,        // x
        Keywords = 0x8,          // k
        KeywordsOld = 0x10,      // ko
        Locking = 0x20,          // l
        StoreCompressed = 0x40,  // C
        StoreDelta = 0x80,       // D
        StoreFull = 0x100,       // F
        StoredRevisions = 0x200, // S, with an optional count
    };

    // Text "none", all numbers 0.
    FileType();
    // The parse of the text.
    explicit FileType(const QString &text);

    // Replaces the value with the parse of the text; a text that does not
    // parse keeps the text with all numbers 0.
    void parse(const QString &text);
    bool isSymlink() const { return baseType == Symlink; }

    bool operator==(const FileType &other) const = default;

    QString text;
    qint32 baseType = 0;
    qint32 modifiers = 0;
    quint32 storedRevisions = 0;
};

} // namespace Obj

Q_DECLARE_METATYPE(Obj::FileType)

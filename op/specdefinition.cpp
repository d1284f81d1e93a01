// The reader of spec definition texts (see specdefinition_p.h).

#include "op/specdefinition_p.h"

namespace Op
{

namespace
{

// Splits a definition text at its semicolons and builds one record per field in a single forward
// pass. Keywords become numbers through their position in the word tables, so the order of a table
// is its numbering. Flags met inside a field are gathered first and settled into one option when
// the field ends.
const char *const typeWords[] = {"word",  "wlist", "select", "line",
                                 "llist", "date",  "text",   "bulk"};
const char *const optionWords[] = {"optional", "default", "required", "once",
                                   "always",   "key",     "empty"};
const char *const formatWords[] = {"normal", "L", "R", "I", "C"};

// Exact, case-sensitive search; the table length N is deduced from the array. The result is the
// keyword's number, or -1 for a word not in the table.
template <int N> int indexOf(const char *const (&words)[N], const QByteArray &word)
{
    for (int i = 0; i < N; ++i)
    {
        if (word == words[i]) return i;
    }
    return -1;
}

// These repeat positions in optionWords ("required" is 2, "key" is 5) and must move with that
// table.
constexpr int optOptional = 0;
constexpr int specOptRequired = 2;
constexpr int specOptAlways = 4;
constexpr int specOptKey = 5;
constexpr int optEmpty = 6;

} // namespace

QByteArray SpecDefinitionField::defaultPreset() const
{
    // Type 2 is "select" in typeWords. For such a field "open/fix,closed" gives "closed",
    // "/open,closed" gives "open", and "a/b,c/d" falls through to the empty result.
    if (type != 2) return presets;
    for (const QByteArray &item : presets.split(','))
    {
        if (item.startsWith('/')) return item.mid(1);
        if (!item.contains('/')) return item;
    }
    return QByteArray();
}

bool readSpecDefinition(const QByteArray &definition, QList<SpecDefinitionField> *fields,
                        QString *error)
{
    fields->clear();
    // split keeps empty pieces, which is what marks a field's end: "A;rq;;B" becomes "A", "rq",
    // "", "B".
    const QList<QByteArray> pieces = definition.split(';');
    int at = 0;
    while (at < pieces.size())
    {
        // An empty piece where a tag would stand: the text's end, or a
        // stray separator.
        if (pieces[at].isEmpty())
        {
            ++at;
            continue;
        }
        SpecDefinitionField field;
        field.tag = pieces[at++];
        // Without a code attribute the field's code is its position in the list, so the third
        // field gets 2.
        field.code = int(fields->size());
        bool required = false;
        bool readOnly = false;
        bool empty = false;
        for (; at < pieces.size() && !pieces[at].isEmpty(); ++at)
        {
            const QByteArray &attribute = pieces[at];
            // Only the first colon separates, so a value may hold more: "pre:a:b" gives key "pre"
            // and value "a:b".
            const int colon = attribute.indexOf(':');
            const QByteArray key = colon < 0 ? attribute : attribute.left(colon);
            const QByteArray value = colon < 0 ? QByteArray() : attribute.mid(colon + 1);
            if (key == "code")
                field.code = value.toInt();
            else if (key == "type")
            {
                field.type = indexOf(typeWords, value);
                if (field.type < 0)
                {
                    *error = QStringLiteral("Unknown type '%1' for field '%2'.")
                                 .arg(QString::fromLatin1(value), QString::fromLatin1(field.tag));
                    return false;
                }
            }
            else if (key == "opt")
            {
                field.opt = indexOf(optionWords, value);
                if (field.opt < 0)
                {
                    *error = QStringLiteral("Unknown option '%1' for field '%2'.")
                                 .arg(QString::fromLatin1(value), QString::fromLatin1(field.tag));
                    return false;
                }
            }
            else if (key == "fmt")
            {
                const int format = indexOf(formatWords, value);
                // An unknown format keeps the current one instead of stopping the reading as an
                // unknown type or option does.
                if (format >= 0) field.fmt = format;
            }
            else if (key == "words")
                field.words = qint8(value.toInt());
            else if (key == "len")
                field.maxLength = qint16(value.toInt());
            else if (key == "seq")
                field.seq = value.toInt();
            else if (key == "pre")
                field.presets = value;
            else if (key == "val")
                field.values = value;
            else if (key == "rq")
                required = true;
            else if (key == "ro")
                readOnly = true;
            else if (key == "z")
                empty = true;
        }
        // Settled after the loop so the order of attributes does not matter. "z" overrides any
        // option. On an optional field "rq" gives 2, "ro" gives 4 and both give 5; "opt:required"
        // with "ro" also gives 5. Other explicit options stay as read.
        if (empty)
            field.opt = optEmpty;
        else if (field.opt == optOptional && (required || readOnly))
            field.opt =
                required && readOnly ? specOptKey : (required ? specOptRequired : specOptAlways);
        else if (field.opt == specOptRequired && readOnly)
            field.opt = specOptKey;
        fields->append(field);
    }
    return true;
}

} // namespace Op

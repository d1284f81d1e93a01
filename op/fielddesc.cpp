// Field descriptions (see fielddesc.h): reading the tagged lines and the
// definition fields, writing the definition text.

#include "op/fielddesc.h"

#include <QSharedData>

#include "op/specdefinition_p.h"
#include "tags/specvocabulary.h"

namespace Op
{

using Tags::SpecVocabulary;

// The record behind a FieldDesc. Copies of a FieldDesc share it until one of them is accessed for
// writing, and that access gives the writer its own record. A new member also has to be added to
// differsFrom, or a change in it goes unnoticed.
class FieldDescData : public QSharedData
{
public:
    QString name;
    int code = 0;
    int type = 0;
    int opt = 0;
    // Starts at 1 because definitionPairs leaves out a word count of 1; a field whose words line
    // is missing therefore writes no "words" pair.
    qint8 words = 1;
    qint16 maxLength = 0;
    QString preset;
    QString values;
    bool required = false;
    bool readOnly = false;
    int fmt = 0;
    int seq = 0;
    QStringList comments;
};

namespace
{

// The numbers f.opt is compared with and set to. The tagged lines give only the option, so the two
// flags are derived from it; a definition field gives both, and the option is adjusted to the
// flags.
constexpr int fieldOptRequired = 2;
constexpr int optOnce = 3;
constexpr int fieldOptAlways = 4;
constexpr int fieldOptKey = 5;

// An index past the end gives an empty string, so callers can read a short or empty line without
// checking its length first.
QString wordAt(const QStringList &words, int n)
{
    return words.value(n);
}

// The whole text has to be a number that fits an int: "32" gives 32, while "32x" and an empty word
// give 0.
int fieldNumberOf(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : 0;
}

} // namespace

// Allocates the record at once, so d is never null and the accessors read it unchecked. The copy
// and destroy members are defaulted here because the shared pointer needs the complete
// FieldDescData, which the header only declares.
FieldDesc::FieldDesc() : d(new FieldDescData) {}
FieldDesc::FieldDesc(const FieldDesc &other) = default;
FieldDesc &FieldDesc::operator=(const FieldDesc &other) = default;
FieldDesc::~FieldDesc() = default;

QString FieldDesc::name() const
{
    return d->name;
}
int FieldDesc::code() const
{
    return d->code;
}
int FieldDesc::type() const
{
    return d->type;
}
int FieldDesc::opt() const
{
    return d->opt;
}
qint8 FieldDesc::words() const
{
    return d->words;
}
qint16 FieldDesc::maxLength() const
{
    return d->maxLength;
}
QString FieldDesc::preset() const
{
    return d->preset;
}
QString FieldDesc::values() const
{
    return d->values;
}
bool FieldDesc::required() const
{
    return d->required;
}
bool FieldDesc::readOnly() const
{
    return d->readOnly;
}
int FieldDesc::fmt() const
{
    return d->fmt;
}
int FieldDesc::seq() const
{
    return d->seq;
}
QStringList FieldDesc::comments() const
{
    return d->comments;
}

// Takes the fields line by position: code, name, type, maximum length, option. "101 Job word 32
// required" gives code 101, name "Job" and maxLength 32. The other four lines start with the
// field's name, so their data begins at the second word. An empty line leaves the defaults in
// place.
FieldDesc FieldDesc::fromTaggedLines(const QString &fieldsLine, const QString &wordsLine,
                                     const QString &formatsLine, const QString &valuesLine,
                                     const QString &presetsLine, const QStringList &comments)
{
    FieldDesc field;
    // Writes through f reach the record directly, with no further detach. A copy of field taken
    // while f is in use would share the record and change with it.
    FieldDescData &f = *field.d;
    const QStringList parts = fieldsLine.split(QLatin1Char(' '));
    f.code = fieldNumberOf(wordAt(parts, 0));
    f.name = wordAt(parts, 1);
    f.type = SpecVocabulary::code(SpecVocabulary::FieldType, wordAt(parts, 2));
    f.maxLength = qint16(fieldNumberOf(wordAt(parts, 3)));
    f.opt = SpecVocabulary::code(SpecVocabulary::FieldOption, wordAt(parts, 4));
    // The key option sets both flags, required only the first, once and always only the second.
    f.required = f.opt == fieldOptRequired || f.opt == fieldOptKey;
    f.readOnly = f.opt == optOnce || f.opt == fieldOptAlways || f.opt == fieldOptKey;

    const QString words = wordAt(wordsLine.split(QLatin1Char(' ')), 1);
    // Without a word here the default of 1 stays; a word that is no number replaces it with 0.
    if (!words.isEmpty()) f.words = qint8(fieldNumberOf(words));

    const QStringList formats = formatsLine.split(QLatin1Char(' '));
    if (!wordAt(formats, 1).isEmpty()) f.seq = fieldNumberOf(wordAt(formats, 1));
    // "normal" and an unknown keyword both read as 0.
    f.fmt = SpecVocabulary::code(SpecVocabulary::FieldFormat, wordAt(formats, 2));

    // The server's lines carry more words; only the second is kept.
    const QString values = wordAt(valuesLine.split(QLatin1Char(' ')), 1);
    if (!values.isEmpty()) f.values = values;
    const QString preset = wordAt(presetsLine.split(QLatin1Char(' ')), 1);
    if (!preset.isEmpty()) f.preset = preset;

    f.comments = comments;
    return field;
}

// Translates the client library's type, option and format codes into the vocabulary's numbers, but
// takes the two flags from the untranslated option. Unlike fromTaggedLines it can therefore tell
// "empty" apart while setting them.
FieldDesc FieldDesc::fromSpecField(const SpecDefinitionField &source, const QStringList &comments)
{
    // The client library's own option codes, to be compared with source.opt only. f.opt holds a
    // translated number and goes with the constants at the top of the file.
    constexpr int clientOptRequired = 2;
    constexpr int clientOptOnce = 3;
    constexpr int clientOptAlways = 4;
    constexpr int clientOptKey = 5;
    constexpr int clientOptEmpty = 6;

    FieldDesc field;
    FieldDescData &f = *field.d;
    f.type = SpecVocabulary::fromClientCode(SpecVocabulary::FieldType, source.type);
    f.opt = SpecVocabulary::fromClientCode(SpecVocabulary::FieldOption, source.opt);
    f.name = QString::fromLocal8Bit(source.tag);
    f.preset = QString::fromLocal8Bit(source.defaultPreset());
    f.values = QString::fromLocal8Bit(source.values);
    f.code = source.code;
    f.words = source.words;
    f.maxLength = source.maxLength;
    f.seq = source.seq;
    f.fmt = SpecVocabulary::fromClientCode(SpecVocabulary::FieldFormat, source.fmt);
    f.required = source.opt == clientOptRequired || source.opt == clientOptKey ||
                 source.opt == clientOptEmpty;
    f.readOnly =
        source.opt == clientOptOnce || source.opt == clientOptAlways || source.opt == clientOptKey;
    // The option follows the two flags, so "empty" ends as required.
    if (f.opt == 0)
    {
        // Reached when the translation gave 0. Both flags make the option 5, required alone 2,
        // read-only alone 4; with neither flag it stays 0.
        if (f.required && f.readOnly)
            f.opt = fieldOptKey;
        else if (f.required)
            f.opt = fieldOptRequired;
        else if (f.readOnly)
            f.opt = fieldOptAlways;
    }
    else if (f.opt == fieldOptRequired && f.readOnly)
        f.opt = fieldOptKey;
    // Comments are handed in by the caller, which looks them up by field name; they are not part
    // of the definition text.
    f.comments = comments;
    return field;
}

// The order of the pairs is the order of the written text, and the name comes first with no value.
// Values equal to a default are left out, while opt and fmt are written in every case, so a number
// without a word leaves just the key.
QList<QPair<QString, QString>> FieldDesc::definitionPairs(int position) const
{
    QList<QPair<QString, QString>> pairs;
    pairs.append({d->name, QString()});
    // A field with code 3 at position 3 writes no code; with code 101 at position 3 it writes
    // "code:101".
    if (d->code != position) pairs.append({QStringLiteral("code"), QString::number(d->code)});
    const QString typeWord = SpecVocabulary::word(SpecVocabulary::FieldType, d->type);
    if (!typeWord.isEmpty()) pairs.append({QStringLiteral("type"), typeWord});
    pairs.append(
        {QStringLiteral("opt"), SpecVocabulary::word(SpecVocabulary::FieldOption, d->opt)});
    pairs.append(
        {QStringLiteral("fmt"), SpecVocabulary::word(SpecVocabulary::FieldFormat, d->fmt)});
    // The word count is written for the word-based types only, and not when it is 1.
    if ((d->type == Word || d->type == WordList || d->type == Select) && d->words != 1)
        pairs.append({QStringLiteral("words"), QString::number(d->words)});
    // The flags are keys without a value and are written beside the option, so a key field carries
    // both "rq" and "ro".
    if (d->required) pairs.append({QStringLiteral("rq"), QString()});
    if (d->readOnly) pairs.append({QStringLiteral("ro"), QString()});
    if (d->seq != 0) pairs.append({QStringLiteral("seq"), QString::number(d->seq)});
    if (d->maxLength != 0) pairs.append({QStringLiteral("len"), QString::number(d->maxLength)});
    if (!d->preset.isEmpty()) pairs.append({QStringLiteral("pre"), d->preset});
    if (!d->values.isEmpty()) pairs.append({QStringLiteral("val"), d->values});
    return pairs;
}

bool FieldDesc::differsFrom(const FieldDesc &other) const
{
    // Two values sharing one record are equal by definition, which spares the member comparison
    // for plain copies.
    if (isSharedWith(other)) return false;
    const FieldDescData &a = *d;
    const FieldDescData &b = *other.d;
    return a.name != b.name || a.code != b.code || a.type != b.type || a.opt != b.opt ||
           a.words != b.words || a.maxLength != b.maxLength || a.preset != b.preset ||
           a.values != b.values || a.required != b.required || a.readOnly != b.readOnly ||
           a.fmt != b.fmt || a.seq != b.seq || a.comments != b.comments;
}

// The pairs ("Job", "") and ("code", "101") give "Job;code:101;;". The doubled ";" marks the end
// of a field, so the texts of several fields can be joined as they are. An empty list gives a
// single ";".
QString joinDefinitionPairs(const QList<QPair<QString, QString>> &pairs)
{
    QString text;
    for (const auto &pair : pairs)
    {
        text += pair.first;
        if (!pair.second.isEmpty())
        {
            text += QLatin1Char(':');
            text += pair.second;
        }
        text += QLatin1Char(';');
    }
    text += QLatin1Char(';');
    return text;
}

// Prefix "Fields" and i 0 read the key "Fields0". A missing key and an empty value look the same
// to the caller, and FormDesc ends its field list at either.
QString taggedIndexedValue(const TagDict &record, const QString &prefix, int i)
{
    return record.value(prefix + QString::number(i));
}

} // namespace Op

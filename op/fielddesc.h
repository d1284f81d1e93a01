// One field of a form type as the server's spec describes it: its tag,
// numeric code, type, option and format numbers, word count, maximum length,
// preset, value list, flags, sequence number and comment lines.
//
// Field descriptions make up a form description (op/formdesc.h). They are
// built from the five tagged lines of "spec -o" (fields, words, formats,
// values, presets) or from a field of a definition text, and each writes its
// own definition text back. An implicitly shared value with copy on write.
// The type, option and format numbers are those of Tags::SpecVocabulary.

#pragma once

#include <QList>
#include <QPair>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

#include "op/tagdict.h"

namespace Op
{

struct SpecDefinitionField;
class FieldDescData;

class FieldDesc
{
public:
    enum Type
    {
        NoType = 0,
        Word = 1,
        WordList = 2,
        Select = 3,
        Line = 4,
        LineList = 5,
        Date = 6,
        Text = 7,
        Bulk = 8
    };

    FieldDesc();
    FieldDesc(const FieldDesc &other);
    FieldDesc &operator=(const FieldDesc &other);
    ~FieldDesc();

    // Numbers read as decimal (a text that is no number reads as 0); words
    // are split at single spaces, so two spaces in a row make an empty word.
    static FieldDesc fromTaggedLines(const QString &fieldsLine, const QString &wordsLine,
                                     const QString &formatsLine, const QString &valuesLine,
                                     const QString &presetsLine, const QStringList &comments);
    static FieldDesc fromSpecField(const SpecDefinitionField &field, const QStringList &comments);

    QString name() const;
    int code() const;
    int type() const;
    int opt() const;
    qint8 words() const;
    qint16 maxLength() const;
    QString preset() const;
    QString values() const;
    bool required() const;
    bool readOnly() const;
    int fmt() const;
    int seq() const;
    QStringList comments() const;

    bool isList() const { return type() == WordList || type() == LineList; }

    // The field's definition at `position`, as (key, value) pairs; a code
    // equal to the position is left out, since a reader gives a field
    // without a code its position.
    QList<QPair<QString, QString>> definitionPairs(int position) const;

    // Both share one record.
    bool isSharedWith(const FieldDesc &other) const { return d.constData() == other.d.constData(); }
    // Any member differs (comments line by line).
    bool differsFrom(const FieldDesc &other) const;

private:
    QSharedDataPointer<FieldDescData> d;
};

// Each pair as its key, ":" and the value when there is one, then ";"; one
// more ";" after the last pair.
QString joinDefinitionPairs(const QList<QPair<QString, QString>> &pairs);

// The record's value under the prefix followed by i in decimal; empty when
// the record has none.
QString taggedIndexedValue(const TagDict &record, const QString &prefix, int i);

} // namespace Op

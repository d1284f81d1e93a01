// The field values of one form object, filled from the tagged record in
// which the server delivers a form, guided by the form type's description:
// list fields gathered from their numbered entries (with their comment
// entries), select fields dropped when absent unless required, dates turned
// into seconds since the epoch, and every other tag kept aside as an extra.
//
// Also two text helpers the object model shares: a date text as seconds
// since the epoch (forms, fstat records, changelists, revisions) and the
// words of a spec line (the client view map). Main thread only.

#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantHash>

#include "op/formdesc.h"
#include "op/tagdict.h"

namespace Obj
{

class FormValues
{
public:
    void setValue(const QString &name, const QVariant &value) { values.insert(name, value); }
    QVariant storedValue(const QString &name) const { return values.value(name); }
    // The stored value, or the extra of that name when the stored value is
    // null (nothing stored counts as null).
    QVariant value(const QString &name) const;
    void setExtra(const QString &name, const QString &text) { extras.insert(name, text); }
    QString extra(const QString &name) const { return extras.value(name); }
    bool hasExtra(const QString &name) const { return extras.contains(name); }
    // value(), as a local date-time for the description's date fields.
    QVariant propertyValue(const QByteArray &name, const Op::FormDesc &desc) const;

    // Fills from one tagged record. Dates are shifted by the server's
    // time-zone offset (seconds) as dateFieldToEpochSeconds says. Values of
    // fields the record lacks stay, except lists (always replaced) and
    // optional select fields (removed); extras are never cleared.
    void setFromTaggedData(const Op::TagDict &record, const Op::FormDesc &desc,
                           int serverTimeZoneOffset, bool useServerTimeZone);

    const QVariantHash &allValues() const { return values; }
    const QHash<QString, QString> &allExtras() const { return extras; }

private:
    QVariantHash values;
    QHash<QString, QString> extras;
};

// The names of the description's fields in order, as UTF-8.
QList<QByteArray> formFieldNames(const Op::FormDesc &desc);

// A date text as seconds since the epoch, in decimal: empty for "" and
// "0"; a number plus the offset when useServerTimeZone is set (wrapping at
// 2^32); an ISO 8601 date and time (local time without an offset of its
// own) minus the offset unless useServerTimeZone is set. Dates beyond 2038
// take the offset the same way and are written as 64-bit numbers. A text
// that is no date is returned unchanged.
QString dateFieldToEpochSeconds(const QString &text, qint32 offset, bool useServerTimeZone);

// At most 10 words, split at white space; a double-quoted word keeps its
// blanks (an unclosed quote ends the split without it). The words are views
// into the text.
QList<QStringView> splitSpecWords(QStringView text);

} // namespace Obj

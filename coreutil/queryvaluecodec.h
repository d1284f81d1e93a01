// The text of one query expression value in the query element form
// (coreutil/queryproperty.h): the value's text with the name of its type, or,
// for a value that does not survive the trip through text, Base64 of its
// bare data-stream form ("rawBytes").
//
// Settings files are edited by hand, so reading never builds a value of a
// type the file names unless that type is on the fixed list of property
// types the query engine and the property lists know; every other name
// reads as no value. Counts inside stream bytes are checked against the
// bytes there are before anything is allocated for them.

#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace QueryValueCodec
{

// The meta-type of an allowed type name ("int", "QString", "QDate", ...);
// an invalid meta-type for any other name.
QMetaType allowedType(const QString &typeName);

// The stored text of a valid value. rawBytes is set when the text is
// Base64 of stream bytes. False when the value has neither form.
bool encode(const QVariant &value, QString *text, bool *rawBytes);

// The value of an allowed type from its stored text; an invalid value for
// a type that is not allowed or stream bytes that are not a value of it.
QVariant decode(QMetaType type, const QString &text, bool rawBytes);

} // namespace QueryValueCodec

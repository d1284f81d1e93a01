// Internals of the form descriptions (shared with their tests, not a
// private class): the reader of spec definition texts as the client library
// reads them, field by field: "Job;code:101;rq;len:32;;Status;...;;".
//
// The form descriptions build a description from such a text (the built-in
// User specification is one). The numbers follow the client library's own
// numbering (types "word" 0 to "bulk" 7, options "optional" 0 to "empty" 6,
// formats "normal" 0 to "C" 4); the descriptions map them onto theirs.

#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Op
{

struct SpecDefinitionField
{
    QByteArray tag;
    int code = 0;
    int type = 0;
    int opt = 0;
    qint8 words = 1;
    qint16 maxLength = 0;
    int fmt = 0;
    int seq = 0;
    QByteArray values;
    QByteArray presets;

    // The default preset: for a select field the first comma-separated item
    // without a "/" before the next comma (an item starting with "/" gives
    // the text after it), else the whole preset text.
    QByteArray defaultPreset() const;
};

// The fields of a definition text in order. An unknown type or option
// keyword stops the reading: the result is false and `error` holds the
// client library's message ("Unknown type 'x' for field 'F'.").
bool readSpecDefinition(const QByteArray &definition, QList<SpecDefinitionField> *fields,
                        QString *error);

} // namespace Op

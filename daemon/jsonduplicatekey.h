// A key given twice in one object of a JSON text. The framework's JSON
// reader keeps one of the two without a word, so an administrator who
// added "pollInterval" at the end of a long configuration, forgetting the
// one at its top, would run with either; the configuration's reader looks
// for such a key in the file's own text first and refuses the file.

#pragma once

#include <QByteArray>
#include <QString>

struct JsonDuplicateKey
{
    // The key's place, written as the configuration's errors write it
    // ("settings"."connection"."client", "conversions"[1]."execPath");
    // empty when every key is given once.
    QString path;
    // Where it is given again, from 1; columns count characters.
    qsizetype line = 0;
    qsizetype column = 0;

    // The first key given again in text, which must be a JSON text the
    // framework's reader took (anything else ends the search).
    static JsonDuplicateKey find(const QByteArray &text);
};

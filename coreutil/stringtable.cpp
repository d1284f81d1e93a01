// Two-way code and word tables (stringtable.h).

#include "coreutil/stringtable.h"

QString StringTable::text(qint32 code)
{
    // An empty table is the only sign that fill is still due, so a row added before the first
    // look-up keeps fill from running.
    if (idToText.isEmpty()) fill();
    auto it = idToText.constFind(code);
    return it == idToText.constEnd() ? defaultWord : it.value();
}

qint32 StringTable::id(const QString &word)
{
    if (idToText.isEmpty()) fill();
    auto it = textToId.constFind(word);
    return it == textToId.constEnd() ? defaultIdentifier : it.value();
}

void StringTable::add(qint32 code, const char *latin1Word)
{
    const QString word = QString::fromLatin1(latin1Word);
    idToText.insert(code, word);
    // A word added again under another code now reads as the later code.
    textToId.insert(word, code);
}

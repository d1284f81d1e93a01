// Two-way tables between numeric codes and their words.
//
// Enumerations are written to XML as words, never as numbers; a table maps
// each code to its word and back, with a default code and word for misses.
// A subclass adds its rows in fill, which runs on the first look-up that
// finds the table empty. Filled on the main thread or during start-up; no
// lock.

#pragma once

#include <QHash>
#include <QString>

class StringTable
{
public:
    StringTable() = default;
    virtual ~StringTable() = default;

    // The word of the code, or the default text.
    QString text(qint32 id);
    // The code of the word (exact, case-sensitive), or the default id.
    qint32 id(const QString &text);

    // Records the pair in both directions; a second word for a code
    // replaces the first as its text, while both words keep the code.
    void add(qint32 id, const char *latin1Word);
    void setDefaultId(qint32 id) { defaultIdentifier = id; }
    void setDefaultText(const char *latin1Word) { defaultWord = QString::fromLatin1(latin1Word); }

protected:
    // Adds the rows; the base class adds none.
    virtual void fill() {}

private:
    QHash<qint32, QString> idToText;
    QHash<QString, qint32> textToId;
    qint32 defaultIdentifier = 0;
    QString defaultWord;
};

// The table of one enumeration's codes.
template <typename Enum> class StringTableT : public StringTable
{
public:
    QString text(Enum value) { return StringTable::text(static_cast<qint32>(value)); }
    Enum id(const QString &word) { return static_cast<Enum>(StringTable::id(word)); }
    void add(Enum value, const char *latin1Word)
    {
        StringTable::add(static_cast<qint32>(value), latin1Word);
    }
    void setDefaultId(Enum value) { StringTable::setDefaultId(static_cast<qint32>(value)); }
    using StringTable::setDefaultText;
};

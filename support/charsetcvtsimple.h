// The single-byte converters: ISO 8859-1, computed, and the fifteen code
// pages held in one table each (charsettables.h).  The factory of
// charsetcvt.h builds them, the table ones with their table index.

#pragma once

#include "support/charsetcvt.h"

struct CharSetSimpleTable;

// ISO 8859-1 to UTF-8: every byte is a character.
class CharSetCvt8859_1toUTF8 : public CharSetCvt
{
public:
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;
};

// UTF-8 to ISO 8859-1: leads C2 and C3 only.
class CharSetCvtUTF8to8859_1 : public CharSetCvtFromUTF8
{
public:
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;
};

// A single-byte table to UTF-8.
class CharSetCvtSimpletoUTF8 : public CharSetCvt
{
public:
    explicit CharSetCvtSimpletoUTF8(const CharSetSimpleTable *table) : table(table) {}
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;

private:
    const CharSetSimpleTable *table; // shared constant data
};

// UTF-8 to a single-byte table.
class CharSetCvtUTF8toSimple : public CharSetCvtFromUTF8
{
public:
    explicit CharSetCvtUTF8toSimple(const CharSetSimpleTable *table) : table(table) {}
    CharSetCvt *Clone() const override;
    CharSetCvt *Reversed() const override;
    int Convert(const char **source, const char *sourceEnd, char **target,
                char *targetEnd) override;

private:
    const CharSetSimpleTable *table; // shared constant data
};

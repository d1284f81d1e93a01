// Reads one tagged "fstat" dictionary into an Op::Fstat (op/fstat.h): the
// texts decoded as the connection's server wants, numbers from their leading
// digits, the other opens up to the first gap, the attribute tags (hex
// values decoded when the command asked for them in hex) and the client
// state. A fresh reader serves each dictionary; the fstat task makes them
// on the pool thread that runs the command.

#pragma once

#include <QList>
#include <QString>

#include "op/fstat.h"

class StrDict;
class StrPtr;

namespace Op
{

class FstatReader
{
public:
    // unicode: the server's texts are UTF-8, else the local code page;
    // timeZoneOffset: seconds added to "headTime" (the operation's server
    // time-zone offset).
    FstatReader(bool unicode, int timeZoneOffset);

    // "attr-" and "openattr-" values are hex digits to decode.
    void setHexAttributes(bool on) { hexAttributes = on; }

    // Appends the record of the dictionary; nothing when it has no
    // "depotFile".
    void read(StrDict *dictionary, QList<Fstat> &records);

private:
    QString text(const char *name) const;
    QString text(const StrPtr &value) const;
    qint32 number(const char *name) const;
    bool has(const char *name) const;

    bool unicode;
    int timeZoneOffset;
    bool hexAttributes = false;
    StrDict *dict = nullptr; // the dictionary being read; not owned
};

// The value of the leading decimal digits of a text, 0 when there are none;
// a value beyond the type's range stays at its largest value.
qint32 leadingDecimal(const char *text);
quint32 leadingDecimalUnsigned(const char *text);

} // namespace Op

// Internals of the diagnostic log (debuglog.h) that its tests reach: prefix
// parsing and expansion, the indentation text, a replaceable clock, the
// flusher's interval and a reset of the process-wide state between test
// cases.
//
// This _p.h holds internals that tests reach, not the private class of a
// public one (that kind is support/error_p.h).

#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

#include "coreutil/debuglog.h"

namespace DebugLog
{

// The line prefix and the format of each of its tokens.
struct PrefixFormat
{
    QString prefix = QStringLiteral("%thread %time ");
    QString time = QStringLiteral("hh:mm:ss.zzz");
    QString thread = QStringLiteral("%08x");
    QString level;
    QString category;
};

// Removes the first "%name(format)" from prefix, leaving "%name", and
// returns the format; empty when there is none.
QString takeTokenFormat(QString &prefix, const QString &name);

// Splits a "log_prefix" value into the prefix and its token formats. A
// printf-style format that does not fit its value gets the default.
PrefixFormat parsePrefixFormat(const QString &value);

// The quoted "log_prefix" value that reads back as the same format.
QString prefixFormatText(const PrefixFormat &format);

// category may be null.
QString formatPrefix(const PrefixFormat &format, const QDateTime &now, quint32 thread, int level,
                     const char *category);

// True when format holds exactly one printf conversion, of the kind that
// suits an integer ('i') or a text ('s'), with a modest width.
bool isSafeFormat(const QString &format, char kind);

QString indentation(int depth);
int indentDepth();

PrefixFormat currentPrefixFormat();

// Replaces the clock the log reads its date and time from; an empty
// function restores the system clock.
void setClock(std::function<QDateTime()> clock);

// How long gathered lines wait at most for the flusher (one second unless
// set; resetForTesting restores it). Lines already waiting keep the wait
// they began.
void setFlushInterval(int milliseconds);

// How often at most the output's path is compared with the open file (one
// second unless set; resetForTesting restores it).
void setRotationCheckInterval(int milliseconds);

// The listener of the watched configuration file, or null.
FileListener *configListener();

// Writes the gathered lines and closes the output, drops the watcher,
// switches logging off, restores the default prefix, the size limit, the
// flush and rotation check intervals and the date-line memory and sets every registered
// category to level 0. Categories stay registered.
void resetForTesting();

} // namespace DebugLog

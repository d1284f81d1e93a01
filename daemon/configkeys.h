// ConfigKeys: the keys the daemon reads from its configuration file, as one
// table (configkeys.cpp), and the keys of a file that are in none of it.
// Such a key is still ignored; the daemon names it, where it was found, and
// the known key it most likely meant, since "pollIntervall" would otherwise
// leave the poll at its default without a word.

#pragma once

#include <QString>
#include <QStringList>

class QJsonObject;

namespace ConfigKeys
{

// Whether the key path is in the table: "settings.pollInterval", and
// "conversions[].execPath" for a key of any element of a list.
bool isKnown(const QString &pattern);

// One line for each key of the document that the table does not hold, each
// object's keys in alphabetical order: "unknown key settings.pollIntervall in FILE (did you
// mean settings.pollInterval?)"; the part in brackets only when a known key
// of the same object is close to it.
QStringList unknownKeyLines(const QJsonObject &document, const QString &file);

} // namespace ConfigKeys

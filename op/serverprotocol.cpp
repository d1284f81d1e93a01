// Server protocol facts and release names (serverprotocol.h).

#include "op/serverprotocol.h"

#include <QObject>

namespace Op
{

namespace
{

// Release names by protocol level; levels without a row of their own (29,
// 30, 49, negative ones and those past the table) get the default text,
// which keeps its historical wording.
const char *releaseName(int level)
{
    switch (level)
    {
    case 0:
        // The macro only marks the text for the translation tools; the lookup happens in
        // versionName. Its context must stay "QObject", the one QObject::tr searches, or the
        // translation is not found. The release numbers below carry no mark and normally come back
        // from tr unchanged.
        return QT_TRANSLATE_NOOP("QObject", "Unknown server version");
    case 1:
        return "1997.1";
    case 2:
        return "1997.2";
    case 3:
        return "1997.3";
    // Where two levels share a release, the lower one falls through to the upper: 4 and 5 both
    // give "1998.2".
    case 4:
    case 5:
        return "1998.2";
    case 6:
    case 7:
        return "1999.1";
    case 8:
        return "1999.2";
    case 9:
        return "2000.1";
    case 10:
        return "2000.2";
    case 11:
        return "2001.1";
    case 12:
        return "2001.2";
    case 13:
        return "2002.1";
    case 14:
        return "2002.2";
    case 15:
    case 16:
        return "2003.1";
    case 17:
        return "2003.2";
    case 18:
        return "2004.2";
    case 19:
        return "2005.1";
    case 20:
        return "2005.2";
    case 21:
        return "2006.1";
    case 22:
        return "2006.2";
    case 23:
        return "2007.2";
    case 24:
        return "2007.3";
    case 25:
        return "2008.1";
    case 26:
        return "2008.2";
    case 27:
        return "2009.1";
    case 28:
        return "2009.2";
    case 31:
        return "2011.1";
    case 32:
        return "2012.1";
    case 33:
        return "2012.2";
    case 34:
        return "2013.1";
    case 35:
        return "2013.2";
    case 36:
        return "2013.3";
    case 37:
        return "2014.1";
    case 38:
        return "2014.2";
    case 39:
        return "2015.1";
    case 40:
        return "2015.2";
    case 41:
        return "2016.1";
    case 42:
        return "2016.2";
    case 43:
        return "2017.1";
    case 44:
        return "2017.2";
    case 45:
        return "2018.1";
    case 46:
        return "2018.2";
    case 47:
    case 48:
        return "2019.1";
    case 50:
        return "2020.1";
    case 51:
        return "2020.2";
    case 52:
        return "2021.1";
    case 53:
        return "2021.2";
    case 54:
        return "2022.1";
    case 55:
        return "2022.2";
    case 56:
        return "2023.1";
    case 57:
        return "2023.2";
    case 58:
        return "2024.1";
    default:
        return QT_TRANSLATE_NOOP("QObject", "later then 2018.2");
    }
}

} // namespace

// Assigns a default-constructed record, so the reset values are the member initialisers in the
// header; a new field with an initialiser is reset here without further work.
void ServerProtocol::clear()
{
    *this = ServerProtocol();
}

// operator== is the negation of this, so a field added to the class but not compared here would be
// ignored by both.
bool ServerProtocol::operator!=(const ServerProtocol &other) const
{
    return protocolLevel != other.protocolLevel || securityLevel != other.securityLevel ||
           caseSensitiveNames != other.caseSensitiveNames || unicodeMode != other.unicodeMode;
}

QString ServerProtocol::versionName(int level) const
{
    // A cleared record asked for its own level gives level 0 and so "Unknown server version",
    // while versionName(32) gives "2012.1" whatever the record holds.
    if (level == -1) level = protocolLevel;
    return QObject::tr(releaseName(level));
}

} // namespace Op

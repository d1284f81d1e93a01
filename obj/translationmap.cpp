// The table of property display texts (see translationmap.h); its rows are
// in translationtable.inc.

#include "obj/translationmap.h"

namespace Obj
{

namespace
{

struct TranslationRow
{
    const char *className;
    const char *keySuffix;
    const char *text;
};

const TranslationRow translationRows[] = {
#include "obj/translationtable.inc"
};

// Shares the table with the display texts, so this key must differ from every className and
// keySuffix pair joined below.
const QString loadedMarker = QStringLiteral("$$Obj::Translations");

} // namespace

QHash<QString, QString> &translationTable()
{
    static QHash<QString, QString> table;
    return table;
}

void loadTranslations()
{
    QHash<QString, QString> &table = translationTable();
    if (table.contains(loadedMarker)) return;
    table.insert(loadedMarker, QStringLiteral("loaded"));
    for (const TranslationRow &row : translationRows)
    {
        // The two parts are joined without a separator, so keySuffix has to bring the underscore
        // that propertyDisplayName looks up: "Obj::File" and "_depotPath" give
        // "Obj::File_depotPath".
        table.insert(QLatin1String(row.className) + QLatin1String(row.keySuffix),
                     TranslationMap::staticMetaObject.tr(row.text, nullptr));
    }
}

} // namespace Obj

#include "moc_translationmap.cpp"

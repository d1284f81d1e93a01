// Settings keys and paths (prefs.h): parsing of key specs and their
// resolution against the table of known settings files.

#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include "coreutil/pathutil.h"
#include "coreutil/prefs.h"

namespace
{

// Lookup text ("name.xml", or "%/name.xml" inside a workspace directory) to
// the name of the file's root property list.
const QHash<QString, QString> &knownSettingsFiles()
{
    // Built once, on the first call, and returned by reference, so the iterators that Path
    // compares come from the same hash.
    static const QHash<QString, QString> files = {
        {"appsettings.xml", "Settings"},
        {"applicationState.xml", "ApplicationStateSettings"},
        {"filters.xml", "Filters"},
        {"streamGraphFilter.xml", "StreamGraphFilters"},
        {"settings.xml", "WorkspaceSettings"},
        {"printformatting.xml", "PrintFormattingSettings"},
        {"ApplicationSettings.xml", "ApplicationSettings"},
        {"ConnectionSettings.xml", "ConnectionSettings"},
        {"ApplicationShortcuts.xml", "ApplicationShortcuts"},
        {"DoubleClickBehavior.xml", "DoubleClickBehavior"},
        {"korvexcookies.xml", "SavedCookies"},
        {"../.zvqt/merge_settings.xml", "MergeSettings"},
        {"../.zvqt/merge_windows.xml", "MergeWindowSettings"},
        {"%/applicationState.xml", "ApplicationStateSettings"},
        {"%/filters.xml", "Filters"},
        {"%/streamGraphFilter.xml", "WSStreamGraphFilters"},
        {"%/settings.xml", "WorkspaceSettings"},
        {"%/printformatting.xml", "PrintFormattingSettings"},
        {"%/WorkspaceSettings.xml", "WorkspaceSettings"},
    };
    return files;
}

// Cuts a spec at its first two colons and drops what follows the second: "filters.xml:A/B:x" gives
// the file "filters.xml" and the key path "A/B". A spec without a colon is all file.
void splitSpec(const QString &spec, QString *file, QString *keyPath)
{
    const qsizetype first = spec.indexOf(u':');
    if (first < 0)
    {
        *file = spec;
        keyPath->clear();
        return;
    }
    *file = spec.left(first);
    const qsizetype second = spec.indexOf(u':', first + 1);
    const QString path = second < 0 ? spec.mid(first + 1) : spec.mid(first + 1, second - first - 1);
    *keyPath = withoutTrailingSeparator(path);
}

} // namespace

namespace Prefs
{

Key::Key(const char *spec)
{
    splitSpec(QString::fromLatin1(spec), &file, &keyPath);
}

Key::Key(const QString &workspace, const char *spec)
{
    const QString text = QString::fromLatin1(spec);
    if (text.startsWith(QStringLiteral("%:")))
    {
        // The rest is taken whole, so unlike in splitSpec a further colon stays in the key path.
        keyPath = text.mid(2);
        file = workspace.isEmpty() ? QStringLiteral("ApplicationSettings.xml")
                                   : workspace + QStringLiteral("/WorkspaceSettings.xml");
        return;
    }
    QString replaced = text;
    // The first character gives way to the workspace, whatever it is: with "1666Clients",
    // "%/filters.xml:A" becomes "1666Clients/filters.xml:A".
    if (!replaced.isEmpty()) replaced.replace(0, 1, workspace);
    splitSpec(replaced, &file, &keyPath);
}

// The members are filled only after all the tests have passed, so an unknown key leaves them as
// constructed, not half set.
Path::Path(const Key &key)
{
    if (key.file == QStringLiteral("%")) return;
    static const QRegularExpression filePattern(QStringLiteral("(?:(\\d{4}Clients)/)?(.+\\.xml)"));
    const QRegularExpressionMatch match = filePattern.match(key.file);
    if (!match.hasMatch()) return;
    const QString dir = match.captured(1);
    const QString name = match.captured(2);
    // A directory of four digits and "Clients" is looked up as "%": "1666Clients/filters.xml" is
    // sought as "%/filters.xml". Another directory stays in the name, which is how the "../.zvqt/"
    // entries are found.
    const QString lookup = dir.isEmpty() ? name : QStringLiteral("%/") + name;
    const auto it = knownSettingsFiles().constFind(lookup);
    if (it == knownSettingsFiles().constEnd()) return;
    file = key.file;
    keyPath = key.keyPath;
    clientsDir = dir;
    fileName = name;
    rootName = it.value();
}

// Manager::value falls back to the application file only for paths that pass this test; other
// files in a workspace directory do not.
bool Path::isWorkspacePath() const
{
    static const QRegularExpression workspaceDir(QStringLiteral("(\\d{4}Clients)"));
    return workspaceDir.match(clientsDir).hasMatch() &&
           fileName == QStringLiteral("WorkspaceSettings.xml");
}

size_t qHash(const Path &path, size_t seed)
{
    // Paths that compare equal must agree in file and key path, or the manager's hash tables would
    // miss them.
    return ::qHash(path.file + u':' + path.keyPath, seed);
}

// Only the first component has "%2F" turned back into a slash: "a%2Fb", "c", "d" give the section
// "a/b" and the sub-path "c/d". With one component the sub-path stays empty, which the manager
// takes to mean the section's own value.
void splitKeyPath(const QString &keyPath, QString *section, QString *subPath)
{
    const QStringList components = splitDepotPath(keyPath);
    section->clear();
    subPath->clear();
    if (components.isEmpty()) return;
    *section = QString(components.first())
                   .replace(QStringLiteral("%2F"), QStringLiteral("/"), Qt::CaseInsensitive);
    if (components.size() > 1) *subPath = components.mid(1).join(u'/');
}

} // namespace Prefs

// Command groups: the kinds' wire names, the table of live references and
// the identifier texts sent to the server (commandgroup.h).

#include "op/commandgroup.h"

#include <QDebug>
#include <QMetaEnum>

namespace Op
{

namespace
{

// The identifier joins its escaped parts with this separator; the escape
// character keeps a separator inside a part from reading as a join.
const QString identifierSeparator = QStringLiteral("/");
const QString identifierEscape = QStringLiteral("\\");

QString escapePart(QString part)
{
    // The escape character has to be doubled first: done second, it would also double the escapes
    // just put before separators. For example, a/b\c becomes a/b\\c here and a\/b\\c after the
    // next line.
    part.replace(identifierEscape, identifierEscape + identifierEscape);
    part.replace(identifierSeparator, identifierEscape + identifierSeparator);
    return part;
}

} // namespace

namespace CommandGroupID
{

QString keyName(Key key)
{
    // Indexed by the number of the key, so the order must follow the enum exactly, from Null at 0
    // to ConvertSparseStream at 16; a new kind needs its name at the matching place.
    static const char *const names[] = {
        "<null>",
        "revert",
        "revert-unchanged",
        "custom-sync",
        "integrate",
        "integrate-preview",
        "get-resolve-list",
        "auto-resolve",
        "interactive-resolve",
        "open-submit-window",
        "submit",
        "save-form",
        "open-reconcile-window",
        "reconcile",
        "refresh-object",
        "refresh-workspace",
        "convert-sparse-stream",
    };
    // The signed index lets the test below reject negative values as well as those past the table.
    // Such a key gives a null text, so the identifier then ends right after its separator.
    const int index = static_cast<int>(key);
    if (index >= 0 && index < int(std::size(names))) return QString::fromLatin1(names[index]);
    qWarning() << "unrecognized" << key;
    return QString();
}

} // namespace CommandGroupID

CommandGroup::CommandGroup(CommandGroupID::Key kind, const QUuid &uuid, const QString &furtherText,
                           int number, QObject *parent)
    : QObject(parent), groupKind(kind), groupUuid(uuid), groupFurtherText(furtherText),
      groupNumber(number)
{
}

void CommandGroup::addReference(quint64 token, const QStringList &details)
{
    // A token that is already in the table gets its details replaced, not a second entry.
    liveReferences.insert(token, ReferenceDetails(details, QStringList()));
}

void CommandGroup::removeReference(quint64 token)
{
    // A token that is not in the table is ignored.
    if (!liveReferences.isEmpty()) liveReferences.remove(token);
}

QString CommandGroup::identifier() const
{
    return escapePart(groupUuid.toString(QUuid::WithoutBraces)) + identifierSeparator +
           escapePart(CommandGroupID::keyName(groupKind));
}

QString CommandGroup::description() const
{
    // Five characters keep debug output short but do not make the text unique, so groups are not
    // to be matched by it.
    return escapePart(groupUuid.toString(QUuid::WithoutBraces).right(5)) + identifierSeparator +
           escapePart(CommandGroupID::keyName(groupKind));
}

QDebug debugCommandGroup(QDebug debug, const CommandGroup &group)
{
    debug.nospace() << group.description();
    // Tests for null, not empty: an empty further text that is not null still prints, together
    // with the number.
    if (!group.furtherText().isNull())
        debug << ", " << group.furtherText() << ":" << group.number();
    debug << ")";
    return debug;
}

} // namespace Op

#include "moc_commandgroup.cpp"

// The framework-string view map (see clientviewmap.h).

// The client library's view map names a member "slots", which the
// framework's headers define as a keyword: it comes first.
#include "support/strbuf.h"
#include "support/viewmap.h"

#include "obj/clientviewmap.h"

#include "coreutil/localcodepage.h"
#include "obj/formvalues.h"

namespace Obj
{

namespace
{

// Carries view lines and paths between framework strings and the byte strings of the library's
// view map. Text goes in through encode and comes out through decode, both steered by the flag
// given at construction, so maps that are joined need the same flag for their bytes to agree.
// setLines fills the map; match, join and translate query it. bytesOf lends out the bytes of an
// array without copying them, so the array must outlive the use of the result.
StrRef bytesOf(const QByteArray &bytes)
{
    return StrRef(bytes.constData(), unsigned(bytes.size()));
}

} // namespace

ClientViewMap::ClientViewMap(bool unicode) : unicode(unicode), map(new ViewMap) {}

ClientViewMap::~ClientViewMap() = default;

QByteArray ClientViewMap::encode(const QString &text) const
{
    return unicode ? text.toUtf8() : LocalCodePage::fromUnicode(text);
}

QString ClientViewMap::decode(const char *bytes, int length) const
{
    return unicode ? QString::fromUtf8(bytes, length) : LocalCodePage::toUnicode(bytes, length);
}

int ClientViewMap::setLines(const QStringList &lines)
{
    int appended = 0;
    for (const QString &line : lines)
    {
        const QList<QStringView> words = splitSpecWords(line);
        if (words.size() < 2) continue;
        QStringView left = words.at(0);
        int type = Include;
        if (left.startsWith(QLatin1Char('-')))
            type = Exclude;
        else if (left.startsWith(QLatin1Char('+')))
            type = Overlay;
        else if (left.startsWith(QLatin1Char('&')))
            type = OneToMany;
        // The marker is now held in the type and must not stay in the path: "-//depot/tmp/..."
        // goes in as an Exclude line for "//depot/tmp/...".
        if (type != Include) left = left.mid(1);
        const QByteArray leftBytes = encode(left.toString());
        const QByteArray rightBytes = encode(words.at(1).toString());
        map->Insert(bytesOf(leftBytes), bytesOf(rightBytes), type);
        ++appended;
    }
    return appended;
}

void ClientViewMap::clear()
{
    map->Clear();
}

int ClientViewMap::match(const QString &path)
{
    const QByteArray bytes = encode(path);
    ViewMap single;
    single.Insert(bytesOf(bytes), Include);
    // The path, as a map of one line, is joined with the view in both orders, and a null or empty
    // result counts as no match. For the view line "//depot/tmp/... //ws/tmp/...", the path
    // //depot/tmp/a gives 1 and //ws/tmp/a gives 2.
    std::unique_ptr<ViewMap> clientSide(map->Join(0, &single, 0));
    std::unique_ptr<ViewMap> depotSide(single.Join(0, map.get(), 0));
    const bool a = clientSide && clientSide->Count() > 0;
    const bool b = depotSide && depotSide->Count() > 0;
    if (a && b) return 3;
    if (b) return 1;
    if (a) return 2;
    return 0;
}

QStringList ClientViewMap::join(ClientViewMap &other, bool skipExcludes, bool *overlayFound)
{
    // Reset before the join, so the caller reads false even when no joined map comes back.
    if (overlayFound) *overlayFound = false;
    QStringList result;
    std::unique_ptr<ViewMap> joined(map->Join(0, other.map.get(), 0));
    if (!joined) return result;
    const int count = joined->Count();
    for (int i = 0; i < count; ++i)
    {
        const int type = joined->GetType(i);
        if (skipExcludes && type == Exclude) continue;
        const StrPtr *left = joined->GetLeft(i);
        const QString text = left ? decode(left->Text(), int(left->Length())) : QString();
        if (type == Overlay)
        {
            // Each overlay goes in front of those before it, so overlays come out in reverse:
            // lines A, +B, C, +D give D, B, A, C.
            result.prepend(text);
            if (overlayFound) *overlayFound = true;
        }
        else
        {
            result.append(text);
        }
    }
    return result;
}

bool ClientViewMap::translate(const QString &from, QString *to)
{
    const QByteArray bytes = encode(from);
    StrBuf result;
    if (!map->Translate(bytesOf(bytes), result, 0)) return false;
    if (to) *to = decode(result.Text(), int(result.Length()));
    return true;
}

} // namespace Obj

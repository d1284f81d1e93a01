// Reading one fstat dictionary (fstatreader.h). No tag value can make
// reading fail: a missing text is empty, a missing number 0, a number is its
// leading digits (bounded), and a record without "depotFile" is dropped.

#include "op/fstatreader.h"

#include <QByteArray>
#include <QVariant>

#include <cstring>
#include <limits>

#include "coreutil/escapedpath.h"
#include "coreutil/localcodepage.h"
#include "op/opfstat.h"
#include "support/ascii.h"
#include "support/strbuf.h"
#include "support/strdict.h"
#include "support/strutil.h"

namespace Op
{

namespace
{

// Takes digits up to the first other character, so "12ab" gives 12, while "-5" and an empty text
// give 0 because a sign is not a digit. The terminating zero byte also ends the loop, so the text
// must be zero-terminated.
quint64 leadingDigits(const char *text, quint64 limit)
{
    quint64 value = 0;
    if (!text) return 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); Ascii::IsDigit(*p);
         ++p)
    {
        value = value * 10 + (*p - '0');
        // Checked after each digit: the callers' limits fit in 32 bits, so one more digit cannot
        // overflow the 64-bit value. With the limit 2147483647, "2147483648" returns 2147483647,
        // however many digits follow.
        if (value > limit) return limit;
    }
    return value;
}

// The length is compared first, so memcmp never reads past the end of a shorter name.
bool startsWith(const StrPtr &name, const char *prefix, unsigned prefixLength)
{
    return name.Length() >= prefixLength && memcmp(name.Text(), prefix, prefixLength) == 0;
}

QByteArray hexDecoded(const StrPtr &value)
{
    // Pairs of digits, either case; an odd last digit is ignored.
    const int pairs = static_cast<int>(value.Length() / 2);
    // The array starts without defined content and relies on HexDecode to write all the pairs.
    // Five digits make 5 / 2 = 2 bytes, and an empty value makes an empty array.
    QByteArray bytes(pairs, Qt::Uninitialized);
    StrUtil::HexDecode(value.Text(), bytes.data(), pairs);
    return bytes;
}

} // namespace

qint32 leadingDecimal(const char *text)
{
    return static_cast<qint32>(leadingDigits(text, std::numeric_limits<qint32>::max()));
}

quint32 leadingDecimalUnsigned(const char *text)
{
    return static_cast<quint32>(leadingDigits(text, std::numeric_limits<quint32>::max()));
}

FstatReader::FstatReader(bool unicode, int timeZoneOffset)
    : unicode(unicode), timeZoneOffset(timeZoneOffset)
{
}

QString FstatReader::text(const StrPtr &value) const
{
    const qsizetype length = static_cast<qsizetype>(value.Length());
    return unicode ? QString::fromUtf8(value.Text(), length)
                   : LocalCodePage::toUnicode(value.Text(), length);
}

// Usable only while read has dict set, as are number and has. An absent tag and an empty one both
// give an empty text; where the difference matters, ask has.
QString FstatReader::text(const char *name) const
{
    const StrPtr *value = dict->GetVar(name);
    return value ? text(*value) : QString();
}

qint32 FstatReader::number(const char *name) const
{
    const StrPtr *value = dict->GetVar(name);
    return value ? leadingDecimal(value->Text()) : 0;
}

// Only the presence of the tag counts. A flag sent with an empty value, or even with "0", is true.
bool FstatReader::has(const char *name) const
{
    return dict->GetVar(name) != nullptr;
}

// The dictionary is borrowed for the length of the call, and both ways out set dict back to null.
// The record is appended as the last step, so the list never holds a half-read one.
void FstatReader::read(StrDict *dictionary, QList<Fstat> &records)
{
    dict = dictionary;
    Fstat record;
    record.depotFile = text("depotFile");
    if (record.depotFile.isEmpty())
    {
        dict = nullptr;
        return;
    }
    // Needed before the client state is stored below, where it serves as a map key.
    record.plainDepotFile = unescapePathWildcards(record.depotFile);
    record.movedFile = text("movedFile");
    record.headRev = number("headRev");
    record.headBlob = text("headBlob");
    record.repoName = text("repoName");
    record.headCommit = text("headCommit");
    record.movedRev = number("movedRev");

    if (has("headType")) record.headType.parse(text("headType"));
    if (has("type"))
        record.type.parse(text("type"));
    else if (has("headType"))
        record.type = record.headType;

    record.headAction = fileOpenActionFromString(text("headAction"));
    record.headChange = number("headChange");
    if (const StrPtr *time = dict->GetVar("headTime"))
        record.headTime = leadingDecimalUnsigned(time->Text());
    // A negative offset works through unsigned wrap-around: -3600 becomes 4294963696, and adding
    // that to 1000000 gives 996400. A time of 0 stays 0 instead of turning into the bare offset.
    if (timeZoneOffset != 0 && record.headTime != 0)
        record.headTime += static_cast<quint32>(timeZoneOffset); // modulo 2^32

    record.isMapped = has("isMapped");
    record.ourLock = has("ourLock");
    record.lockGlobal = has("lockGlobal");
    record.lockOnCommit = has("lockOnCommit");

    for (int i = 0;; ++i)
    {
        const StrPtr *open = dict->GetVar("otherOpen", i);
        // The numbering must be dense: with entries 0 and 2 but no 1, only entry 0 is read. An
        // empty value ends the list just as a missing one does.
        if (!open || open->Length() == 0) break;
        FstatOtherOpen other;
        other.otherOpen = text(*open);
        if (const StrPtr *action = dict->GetVar("otherAction", i))
            other.otherAction = text(*action);
        if (const StrPtr *change = dict->GetVar("otherChange", i))
            other.otherChange = text(*change);
        if (other.otherChange.isEmpty()) other.otherChange = QStringLiteral("default");
        other.otherLock = dict->GetVar("otherLock", i) != nullptr;
        record.otherOpens.append(other);
    }

    // Parsed as 64 bits, since leadingDecimal would hold a size above 2147483647 at that value.
    if (const StrPtr *size = dict->GetVar("fileSize"))
        record.fileSize = StrPtr::Atoi64(size->Text());
    record.digest = text("digest");

    StrRef name;
    StrRef value;
    for (int i = 0; dict->VarAt(i, name, value); ++i)
    {
        // The hyphen belongs to the prefix, so "attrDigest-thumb" does not count as content, and
        // its value stays text even when hex decoding is on.
        const bool content = startsWith(name, "attr-", 5) || startsWith(name, "openattr-", 9);
        const bool digest =
            startsWith(name, "attrDigest-", 11) || startsWith(name, "openattrDigest-", 15);
        if (!content && !digest) continue;
        const QString key = text(name);
        if (content && hexAttributes)
            record.attributes.insert(key, hexDecoded(value));
        else
            record.attributes.insert(key, text(value));
    }

    for (const FstatOtherOpen &other : std::as_const(record.otherOpens))
    {
        const qint32 code = fileOpenActionFromString(other.otherAction);
        // Code 0 marks an action without a usable code and must not win as the smallest: codes 0,
        // 5 and 3 leave 3.
        if (code != 0 && (record.otherAction == 0 || code < record.otherAction))
            record.otherAction = code;
        if (other.otherLock)
        {
            record.otherLocked = true;
            record.otherLockOwner = other.otherOpen;
        }
    }

    FstatClientState state;
    state.clientFile = text("clientFile");
    state.path = text("path");
    state.haveRev = number("haveRev");
    state.andmap = has("andmap");
    state.haveBlob = text("haveBlob");
    state.haveCommit = text("haveCommit");
    state.changeCommit = text("changeCommit");
    state.unresolved = has("unresolved");
    state.resolved = has("resolved");
    state.reresolvable = has("reresolvable");
    state.shelved = has("shelved");
    state.actionOwner = text("actionOwner");
    state.action = fileOpenActionFromString(text("action"));
    // The change stays -1 without the tag. "default" gives 0 and "1234" gives 1234; other text
    // without leading digits also ends as 0.
    if (const StrPtr *change = dict->GetVar("change"))
        state.change = (change->Length() == 7 && memcmp(change->Text(), "default", 7) == 0)
                           ? 0
                           : leadingDecimal(change->Text());
    state.writable = text("pathPermissions").contains(QLatin1String("writable"));
    // Without a path the state goes under the depot path alone; with a path and no "andmap", under
    // both keys; with both, under the local path alone. An "andmap" state therefore never becomes
    // the current one here. The disposition is still unset in these copies, and
    // resolveDispositions fills it in later.
    if (state.path.isEmpty() || !state.andmap)
        record.clientStates.insert(record.plainDepotFile, state);
    if (!state.path.isEmpty()) record.clientStates.insert(state.path, state);

    records.append(record);
    dict = nullptr;
}

} // namespace Op

// The revision limits of a file argument: an ordered list of typed limits
// (head, have, a revision, a change, a label, a shelved change ...) that
// turns into the suffix a command line carries, such as "#head", "#>=5" or
// "@=12". A value type; copies share the list until one of them changes.
// Kept in the operations namespace beside the command's other inputs,
// though the object model is the first to build them.

#pragma once

#include <QList>
#include <QString>

namespace Op
{

namespace OpTypes_h
{

enum LimitType
{
    NoLimit = 0,
    HeadLimit = 1,
    HaveLimit = 2,
    RevisionLimit = 3,
    ChangeLimit = 4,
    ClientLimit = 5,
    CommitLimit = 6,
    DateLimit = 7,
    LabelLimit = 8,
    LocalLimit = 9,
    ShelvedLimit = 10
};

enum RelativeOperator
{
    OperatorNone = 0,
    OperatorLessThan = 1,
    OperatorLessThanEqual = 2,
    OperatorEqual = 3,
    OperatorGreaterThanEqual = 4,
    OperatorGreaterThan = 5
};

} // namespace OpTypes_h

class FileSpecLimit
{
public:
    struct Entry
    {
        OpTypes_h::LimitType type = OpTypes_h::NoLimit;
        // The revision, change, client, commit, date or label; unused for
        // head and have.
        QString value;
        OpTypes_h::RelativeOperator op = OpTypes_h::OperatorNone;
    };

    FileSpecLimit() = default;
    // One entry; the value is stored trimmed.
    FileSpecLimit(OpTypes_h::LimitType type, const QString &value,
                  OpTypes_h::RelativeOperator op = OpTypes_h::OperatorNone);
    virtual ~FileSpecLimit() = default;
    FileSpecLimit(const FileSpecLimit &) = default;
    FileSpecLimit &operator=(const FileSpecLimit &) = default;

    bool isEmpty() const { return entries.isEmpty(); }
    int count() const { return int(entries.size()); }
    // NoLimit for an index out of range.
    OpTypes_h::LimitType typeAt(int index) const;
    void append(const Entry &entry) { entries.append(entry); }

    // The first entry's text, then "," and the text of every later entry
    // that is not a local limit.
    QString toString() const;

    static QString operatorText(OpTypes_h::RelativeOperator op);
    static QString entryText(const Entry &entry);

private:
    QList<Entry> entries;
};

} // namespace Op

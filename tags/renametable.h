// The tagged-field rename tables of the list commands: a list command's
// tagged rows name their fields as the server does ("change", "desc"), while
// the server's forms and objects of the same type use the form's field names
// ("Change", "Description"). The task factory gives each of these commands
// its table, and the task's handling of tagged output stores every received
// variable through it (store): "func" is never stored, a name the table
// knows is stored under the form's name, any other name under its own.
//
// The tables are fixed data (renametable.cpp), read-only, safe on any thread.

#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

namespace Tags
{

// One pair of a table; a table ends with an empty pair.
struct RenamePair
{
    QStringView received;
    QStringView stored;
};

class RenameTable
{
public:
    // The table of a list command word ("changes", "clients", ...), or null
    // for a command whose rows keep their names.
    static const RenameTable *forCommand(QStringView command);

    // The name a received variable is stored under: the table's stored name
    // when a received name of the table equals it exactly, else its own.
    QString storedName(const QString &received) const;

    // Stores one received variable into a record (anything with
    // insert(key, value) that overwrites, such as QHash<QString, QString>).
    // A later variable with the same stored name replaces the earlier one, so
    // of "type" and "changeType" the later in a row wins. A null table stores
    // every variable under its own name.
    template <class Record>
    static void store(const RenameTable *table, Record &record, const QString &name,
                      const QString &value)
    {
        if (name == u"func") return;
        record.insert(table ? table->storedName(name) : name, value);
    }

    // The pairs, ended by an empty pair.
    const RenamePair *pairs() const { return rows; }

    constexpr explicit RenameTable(const RenamePair *pairs) : rows(pairs) {}

private:
    const RenamePair *rows;
};

// The whole row, in the order its variables arrived.
template <class Record>
void applyRenameTable(const RenameTable *table, Record &record,
                      const QList<std::pair<QString, QString>> &variables)
{
    for (const auto &variable : variables)
        RenameTable::store(table, record, variable.first, variable.second);
}

} // namespace Tags

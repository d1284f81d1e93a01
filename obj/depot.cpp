// The depot form and its type bits (see depot.h).

#include "obj/depot.h"

namespace Obj
{

// Turns depot type words into single bits and reads a depot's type and stamp from its form fields.
// depotTypeBit passes the stored "Type" through typeBitOf, so "Stream" is lowered and gives 8,
// while a missing field becomes an empty word and gives 0.
int Depot::typeBitOf(const QString &typeWord)
{
    static const struct
    {
        const char *word;
        int bit;
    } bits[] = {{"local", 1},    {"remote", 2},  {"spec", 4},  {"stream", 8},
                {"archive", 16}, {"unload", 32}, {"graph", 64}};
    const QString word = typeWord.toLower();
    for (const auto &row : bits)
    {
        if (word == QLatin1String(row.word)) return row.bit;
    }
    return 0;
}

Depot::Depot(Stash *stash, const QString &name) : Form(objectType, stash)
{
    setName(name);
}

Depot::~Depot() = default;

int Depot::depotTypeBit() const
{
    return typeBitOf(formValues().value(QStringLiteral("Type")).toString());
}

QString Depot::updateStamp() const
{
    return field("Date").toString();
}

} // namespace Obj

#include "moc_depot.cpp"

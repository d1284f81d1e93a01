// The spec definition vocabulary (specvocabulary.h): one row per word and
// one per client library code, from which the maps are built.

#include "tags/specvocabulary.h"

#include <QHash>

namespace Tags
{

namespace
{

struct WordRow
{
    SpecVocabulary::Family family;
    const char *word;
    int code;
};

// Within a family each word and each code occurs once, so the rows can be read both ways; a
// repeated code would make the later word replace the earlier one. Type codes start at 1, which
// leaves 0 for an unknown word, but in the other two families 0 is also a real code ("optional",
// "normal").
constexpr WordRow wordRows[] = {
    {SpecVocabulary::FieldType, "word", 1},       {SpecVocabulary::FieldType, "wlist", 2},
    {SpecVocabulary::FieldType, "select", 3},     {SpecVocabulary::FieldType, "line", 4},
    {SpecVocabulary::FieldType, "llist", 5},      {SpecVocabulary::FieldType, "date", 6},
    {SpecVocabulary::FieldType, "text", 7},       {SpecVocabulary::FieldType, "bulk", 8},
    {SpecVocabulary::FieldOption, "optional", 0}, {SpecVocabulary::FieldOption, "default", 1},
    {SpecVocabulary::FieldOption, "required", 2}, {SpecVocabulary::FieldOption, "once", 3},
    {SpecVocabulary::FieldOption, "always", 4},   {SpecVocabulary::FieldOption, "key", 5},
    {SpecVocabulary::FieldFormat, "normal", 0},   {SpecVocabulary::FieldFormat, "L", 1},
    {SpecVocabulary::FieldFormat, "R", 2},        {SpecVocabulary::FieldFormat, "I", 3},
};

struct ClientCodeRow
{
    SpecVocabulary::Family family;
    int clientCode;
    int code;
};

// Types are shifted by one (client code 0 is "word", code 1), while formats keep their numbers.
// Options do too, except that client code 6 folds into 0.
constexpr ClientCodeRow clientCodeRows[] = {
    {SpecVocabulary::FieldType, 0, 1},   {SpecVocabulary::FieldType, 1, 2},
    {SpecVocabulary::FieldType, 2, 3},   {SpecVocabulary::FieldType, 3, 4},
    {SpecVocabulary::FieldType, 4, 5},   {SpecVocabulary::FieldType, 5, 6},
    {SpecVocabulary::FieldType, 6, 7},   {SpecVocabulary::FieldType, 7, 8},
    {SpecVocabulary::FieldOption, 0, 0}, {SpecVocabulary::FieldOption, 1, 1},
    {SpecVocabulary::FieldOption, 2, 2}, {SpecVocabulary::FieldOption, 3, 3},
    {SpecVocabulary::FieldOption, 4, 4}, {SpecVocabulary::FieldOption, 5, 5},
    {SpecVocabulary::FieldOption, 6, 0}, {SpecVocabulary::FieldFormat, 0, 0},
    {SpecVocabulary::FieldFormat, 1, 1}, {SpecVocabulary::FieldFormat, 2, 2},
    {SpecVocabulary::FieldFormat, 3, 3},
};

// The option family has no reverse map: client code 6 and 0 both give 0.
constexpr bool hasReverseClientMap(SpecVocabulary::Family family)
{
    // If options were let through, the row for client code 6 would overwrite the one for 0, and
    // code 0 would translate back to 6.
    return family != SpecVocabulary::FieldOption;
}

// Must equal the number of Family enumerators, whose values 0 to 2 index the arrays in Maps.
constexpr int familyCount = 3;

struct Maps
{
    QHash<QString, int> codes[familyCount];
    QHash<int, QString> words[familyCount];
    QHash<int, int> fromClient[familyCount];
    QHash<int, int> toClient[familyCount];

    Maps()
    {
        for (const WordRow &row : wordRows)
        {
            codes[row.family].insert(QString::fromLatin1(row.word), row.code);
            words[row.family].insert(row.code, QString::fromLatin1(row.word));
        }
        for (const ClientCodeRow &row : clientCodeRows)
        {
            fromClient[row.family].insert(row.clientCode, row.code);
            if (hasReverseClientMap(row.family))
                toClient[row.family].insert(row.code, row.clientCode);
        }
    }
};

// The function-local static is constructed on the first call, and the language makes concurrent
// first calls wait for it. Later calls return the same const object.
const Maps &maps()
{
    static const Maps built;
    return built;
}

// Guards the array indexing against a Family value cast from an out-of-range number.
bool valid(SpecVocabulary::Family family)
{
    return family >= 0 && family < familyCount;
}

} // namespace

// Matching is case-sensitive: "wlist" gives 2, "Wlist" gives 0. For options and formats a result
// of 0 does not tell "optional" or "normal" from an unknown word.
int SpecVocabulary::code(Family family, const QString &word)
{
    return valid(family) ? maps().codes[family].value(word, 0) : 0;
}

QString SpecVocabulary::word(Family family, int code)
{
    return valid(family) ? maps().words[family].value(code) : QString();
}

int SpecVocabulary::fromClientCode(Family family, int clientCode)
{
    return valid(family) ? maps().fromClient[family].value(clientCode, 0) : 0;
}

// An optional is needed because 0 is a real client code: type code 1 gives 0, whereas type code 0
// has no entry and gives nullopt. Options find their map empty, so they give nullopt too.
std::optional<int> SpecVocabulary::toClientCode(Family family, int code)
{
    if (!valid(family)) return std::nullopt;
    const auto found = maps().toClient[family].constFind(code);
    if (found == maps().toClient[family].cend()) return std::nullopt;
    return *found;
}

void SpecVocabulary::build()
{
    // Called for its side effect of constructing the maps; the returned reference is not needed.
    maps();
}

} // namespace Tags

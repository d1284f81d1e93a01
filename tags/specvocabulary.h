// The vocabulary of spec definitions: the words of a field's type, option
// and format, and their numeric codes, both ways. The spec-definition parser
// reads a word's code (0 for a word outside the vocabulary), the writer reads
// a code's word. A spec definition that comes from the client library's own
// parsed form carries the client library's field codes, which translate into
// these codes (and, for types and formats, back).
//
// The maps are built once by Tags::registerTags() at start-up and are
// read-only afterwards, so any thread may read them.

#pragma once

#include <QString>

#include <optional>

namespace Tags
{

class SpecVocabulary
{
public:
    enum Family
    {
        FieldType,
        FieldOption,
        FieldFormat
    };

    // The code of a word of the family; 0 when the word is not in it.
    static int code(Family family, const QString &word);
    // The word of a code of the family; empty when the code has none.
    static QString word(Family family, int code);

    // The framework code of a client library field code; 0 when the family
    // has no such client code.
    static int fromClientCode(Family family, int clientCode);
    // The client library code of a framework code, for the families that
    // have a reverse map (type and format); none for options or a code
    // without a client counterpart.
    static std::optional<int> toClientCode(Family family, int code);

    // Builds the maps (registerTags() calls it; later calls do nothing).
    static void build();
};

} // namespace Tags

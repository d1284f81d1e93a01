// The fstat option words from their bit sets (see fstatoptions.h).

#include "obj/fstatoptions.h"

namespace Obj
{

namespace
{

// The word of an option: its name and the letters of the set bits, taken
// in table order (bit 1 first); a null letter is never appended.
QString optionWord(const char *name, const char *const *letters, int count, int flags)
{
    QString word = QLatin1String(name);
    for (int bit = 0; bit < count; ++bit)
    {
        if ((flags & (1 << bit)) && letters[bit]) word += QLatin1String(letters[bit]);
    }
    return word;
}

} // namespace

QStringList FstatOptions::arguments() const
{
    const bool workspace = clientMode == ClientModeWorkspace;
    QStringList words;

    static const char *const output[] = {"f", "l", "h", "p", "r", "s", "L"};
    const QString outputWord = optionWord("-O", output, 7, outputFlags);
    if (outputWord.size() >= 3) words.append(outputWord);

    const char *const restriction[] = {workspace ? "c" : nullptr, "h", "n", "o", "r", "s", "u"};
    const QString restrictionWord = optionWord("-R", restriction, 7, restrictFlags);
    if (restrictionWord.size() >= 3) words.append(restrictionWord);

    // One sort key only: the first set bit wins.
    static const char *const sort[] = {"-St", "-Sd", "-Sr", "-Sh", "-Ss"};
    for (int bit = 0; bit < 5; ++bit)
    {
        if (sortFlags & (1 << bit))
        {
            words.append(QLatin1String(sort[bit]));
            break;
        }
    }

    if (directoryFlags != 0)
    {
        const char *const directory[] = {"l", workspace ? "c" : nullptr, "d", "h"};
        const QString directoryWord = optionWord("-D", directory, 4, directoryFlags);
        if (directoryWord.size() >= 3) words.append(directoryWord);
    }
    return words;
}

} // namespace Obj

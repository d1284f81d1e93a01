// Tests of the fstat option builder: every combination the callers use and
// the edge cases of each option (no letter, no word; "c" only in client
// mode 1; one sort key, the first set bit winning), and the words the
// pending change sends with it.

#include <gtest/gtest.h>

#include "obj/fstatoptions.h"

namespace fstatoptions_test
{

namespace
{

using Obj::FstatOptions;

// Each row goes through the four setters and the words are compared as one string, so their order
// and the blanks between them are checked too. A group that yields no letter must leave no word
// behind, not a bare "-R".
TEST(FstatOptionsTest, WordsOfEachCombination)
{
    // Unset means that setClientMode is never called, which is not the same input as calling it
    // with false.
    enum Mode
    {
        Unset,
        Workspace,
        NoWorkspace
    };
    // The numbers are sums of bits, and the letters come out in bit order. Output 14 is 2 + 4 + 8,
    // which gives l, h and p, hence "-Olhp"; 10 drops the 4 and with it the h. Restriction 1 | 8
    // gives "-Rco" in workspace mode and "-Ro" without it, as the c is dropped there.
    struct Case
    {
        const char *name;
        Mode mode;
        int output;
        int restriction;
        int sort;
        int directory;
        const char *words; // joined by blanks
    };
    const Case cases[] = {
        {"fresh record", Unset, 0, 0, 0, 0, ""},
        {"file manager, depot paths", Unset, 14, 0, 0, 0, "-Olhp"},
        {"file manager, limited paths", Unset, 10, 0, 0, 0, "-Olp"},
        {"file manager, lock check", Unset, 64, 0, 0, 0, "-OL"},
        {"shelved file, workspace", Workspace, 8, 32, 0, 0, "-Op -Rs"},
        {"shelved file, no workspace", NoWorkspace, 8, 32, 0, 0, "-Op -Rs"},
        {"pending change, opened", Workspace, 14, 1 | 8, 0, 0, "-Olhp -Rco"},
        {"pending change, unresolved", Workspace, 14, 1 | 64, 0, 0, "-Olhp -Rcu"},
        {"pending change, opened, no root", NoWorkspace, 14, 1 | 8, 0, 0, "-Olhp -Ro"},
        {"pending change, unresolved, no root", NoWorkspace, 14, 1 | 64, 0, 0, "-Olhp -Ru"},
        {"every output letter", Unset, 127, 0, 0, 0, "-OflhprsL"},
        {"every restriction letter", Workspace, 0, 127, 0, 0, "-Rchnorsu"},
        {"workspace letter alone, mode 2", NoWorkspace, 0, 1, 0, 0, ""},
        {"workspace letter alone, unset", Unset, 0, 1, 0, 0, ""},
        {"workspace letter alone, mode 1", Workspace, 0, 1, 0, 0, "-Rc"},
        {"sort: first set bit wins", Unset, 0, 0, 6, 0, "-Sd"},
        {"sort: each key", Unset, 0, 0, 16, 0, "-Ss"},
        {"sort: time", Unset, 0, 0, 1, 0, "-St"},
        {"sort: no key bit", Unset, 0, 0, 32, 0, ""},
        {"directory: workspace letter, mode 2", NoWorkspace, 0, 0, 0, 2, ""},
        {"directory: workspace letter, mode 1", Workspace, 0, 0, 0, 2, "-Dc"},
        {"directory: every letter", Workspace, 0, 0, 0, 15, "-Dlcdh"},
        {"directory: bits past h", Workspace, 0, 0, 0, 16, ""},
        {"output then restriction", Unset, 10, 8, 0, 0, "-Olp -Ro"},
        {"all four, in order", Workspace, 1, 2, 4, 1, "-Of -Rh -Sr -Dl"},
    };
    for (const Case &c : cases)
    {
        FstatOptions options;
        // A fresh object is used for each row, so a mode set by an earlier row can't leak into an
        // Unset one.
        if (c.mode != Unset) options.setClientMode(c.mode == Workspace);
        options.setOutputFlags(c.output);
        options.setRestrictFlags(c.restriction);
        options.setSortFlags(c.sort);
        options.setDirectoryFlags(c.directory);
        EXPECT_EQ(options.arguments().join(QLatin1Char(' ')).toStdString(), c.words) << c.name;
    }
}

// If the setters added bits, the file info letters would still stand before the L. Passing 0 takes
// the whole restriction word away again.
TEST(FstatOptionsTest, SettersReplaceEarlierFlags)
{
    FstatOptions options;
    options.setOutputFlags(FstatOptions::OutputFileInfo);
    options.setOutputFlags(FstatOptions::OutputLocks);
    options.setRestrictFlags(FstatOptions::RestrictOpened);
    options.setRestrictFlags(0);
    EXPECT_EQ(options.arguments(), QStringList{QStringLiteral("-OL")});
}

} // namespace

} // namespace fstatoptions_test

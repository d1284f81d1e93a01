// The tunables: one process-wide table of named integer settings.
//
// Rows 0 to 42 are the debug categories (trace levels, DT_ constants); the
// tunables proper follow (T_ constants); two string rows come last (TS_
// constants).  The rows, with their defaults, bounds, rounding and K/M units,
// are in tunables_table.inc.  Every part of the library reads its knobs by
// row: Tunables::Get(T_NET_TCPSIZE), and a trace at level n of category c is
// written when Tunables::Get(c) >= n.  Settings are applied by name through
// Debug::SetLevels (debug.h).
//
// Values are shared by all threads without a lock (relaxed atomic loads and
// stores, so reading is a plain load).  Every thread also has its own level
// per debug category (-1 = unset); Get takes it when it is set and higher
// than the process-wide level.

#pragma once

#include "support/strbuf.h"

#define QUARNEL_DEBUG_ROW(constant, name, def, min, max, mod, unit) constant,
#define QUARNEL_TUNABLE_ROW(constant, name, def, min, max, mod, unit)
#define QUARNEL_STRING_ROW(constant, name)
enum DebugCategory : int
{
#include "support/tunables_table.inc"
    DT_COUNT // 43
};
#undef QUARNEL_DEBUG_ROW
#undef QUARNEL_TUNABLE_ROW

#define QUARNEL_DEBUG_ROW(constant, name, def, min, max, mod, unit)
#define QUARNEL_TUNABLE_ROW(constant, name, def, min, max, mod, unit) constant,
enum TunableRow : int
{
    T_BEFORE_FIRST_ = DT_COUNT - 1,
#include "support/tunables_table.inc"
    T_END // the number of numeric rows
};
#undef QUARNEL_TUNABLE_ROW
#undef QUARNEL_STRING_ROW

#define QUARNEL_TUNABLE_ROW(constant, name, def, min, max, mod, unit)
#define QUARNEL_STRING_ROW(constant, name) constant,
enum TunableStringRow : int
{
    TS_BEFORE_FIRST_ = T_END - 1,
#include "support/tunables_table.inc"
    TS_END // the number of rows in all
};
#undef QUARNEL_DEBUG_ROW
#undef QUARNEL_TUNABLE_ROW
#undef QUARNEL_STRING_ROW

// The fixed description of a numeric row.
struct TunableInfo
{
    const char *name;
    int defaultValue;
    int minimum; // bounds apply to values assigned from text only
    int maximum;
    int modulus; // assigned values are rounded up to a multiple (power of two)
    int unit;    // multiplier of the K and M suffixes: 1, 1000 or 1024
};

class Tunables
{
public:
    static constexpr int debugCategoryCount = DT_COUNT;
    static constexpr int numericRowCount = T_END;
    static constexpr int stringRowCount = static_cast<int>(TS_END) - static_cast<int>(T_END);

    // The value of a numeric row (0 for any other row).  For a debug
    // category the calling thread's level wins when it is set and greater.
    static int Get(int row);

    // Whether the row (numeric or string) was assigned by name.
    static bool IsSet(int row);

    // A string row's value when set, else its default (none has one), else
    // empty.  Any other row gives an empty text.
    static StrBuf GetString(int row);

    // 1 for the name of a numeric row, 2 for a string row, 0 otherwise
    // (exact, case-sensitive).
    static int IsTunable(const char *name);

    // The row with this name (exact, case-sensitive), or -1.  The second
    // form takes a name that is not terminated.
    static int Find(const char *name);
    static int Find(const char *name, unsigned length);

    // The name of any row, or null.
    static const char *Name(int row);

    // The description of a numeric row, or null.
    static const TunableInfo *Info(int row);

    // The calling thread's own level of a debug category (-1 = unset).
    // Nothing in the library sets one; this is for tests and diagnostics.
    static void SetThreadLevel(int category, int level);
    static int ThreadLevel(int category);

    // A copy of every value, set flag and string row (and the calling
    // thread's levels) that Restore, and the destructor, put back: tests
    // change process-wide settings and must leave them as they found them.
    class Snapshot
    {
    public:
        Snapshot();
        ~Snapshot();
        Snapshot(const Snapshot &) = delete;
        Snapshot &operator=(const Snapshot &) = delete;
        void Restore() const;

    private:
        struct Saved;
        Saved *saved;
    };

private:
    friend class Debug;
    // Assignment by the setting text (Debug::SetLevels): the value and, when
    // markSet, the set flag.
    static void SetValue(int row, int value, bool markSet);
    static void SetStringValue(int row, const char *text, unsigned length);
};

// The tunables table (see tunables.h).
//
// Numeric values and set flags are arrays of atomics, constant-initialised
// from the table, so they are valid before any constructor runs and reads are
// plain loads.  The string rows are guarded by a mutex: ordering the steps
// alone (clear, store the new text, set, then free the old one) would still
// let a concurrent reader copy freed memory, a lock does not.

#include "support/tunables.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace
{

// Answers reads and writes of the settings by row number, with names turned into rows by Find. One
// table file, included several times under different macros, yields the numeric descriptions, the
// string names and the starting values. Get, IsSet and GetString read a row; SetValue and
// SetStringValue change it and can mark it as set. Debug categories also consult a per-thread
// array. Snapshot copies the shared state and the calling thread's levels, and writes them back
// later.
constexpr int numericCount = T_END;
constexpr int rowCount = TS_END;
// String rows are numbered after the numeric ones, so their storage index is row - numericCount:
// row T_END is string index 0.
constexpr int stringCount = rowCount - numericCount;

// Entries keep the order of the table file, while the enums number all debug rows before the
// tunables. The table must therefore list its debug rows first, or a row number would pick another
// row's entry; the size check below would not notice.
const TunableInfo numericRows[] = {
#define QUARNEL_DEBUG_ROW(constant, name, def, min, max, mod, unit)                                \
    {name, def, min, max, mod, unit},
#define QUARNEL_TUNABLE_ROW(constant, name, def, min, max, mod, unit)                              \
    {name, def, min, max, mod, unit},
#define QUARNEL_STRING_ROW(constant, name)
#include "support/tunables_table.inc"
#undef QUARNEL_DEBUG_ROW
#undef QUARNEL_TUNABLE_ROW
#undef QUARNEL_STRING_ROW
};
static_assert(sizeof numericRows / sizeof numericRows[0] == T_END);

const char *const stringRowNames[] = {
#define QUARNEL_DEBUG_ROW(constant, name, def, min, max, mod, unit)
#define QUARNEL_TUNABLE_ROW(constant, name, def, min, max, mod, unit)
#define QUARNEL_STRING_ROW(constant, name) name,
#include "support/tunables_table.inc"
#undef QUARNEL_DEBUG_ROW
#undef QUARNEL_TUNABLE_ROW
#undef QUARNEL_STRING_ROW
};
static_assert(sizeof stringRowNames / sizeof stringRowNames[0] == stringCount);
static_assert(DT_COUNT == 43, "the table has 43 debug categories");

std::atomic<int> values[T_END] = {
#define QUARNEL_DEBUG_ROW(constant, name, def, min, max, mod, unit) def,
#define QUARNEL_TUNABLE_ROW(constant, name, def, min, max, mod, unit) def,
#define QUARNEL_STRING_ROW(constant, name)
#include "support/tunables_table.inc"
#undef QUARNEL_DEBUG_ROW
#undef QUARNEL_TUNABLE_ROW
#undef QUARNEL_STRING_ROW
};

// Indexed by the full row number, string rows included, unlike the string storage.
std::atomic<int> setFlags[TS_END] = {};

struct StringRow
{
    bool hasValue = false;
    std::string value;
};

// Never destroyed: settings may be read while the process ends.
struct StringRows
{
    std::mutex mutex;
    StringRow rows[stringCount];
};

StringRows &Strings()
{
    // A local static is initialised once even when several threads make the first call together.
    static StringRows *rows = new StringRows;
    return *rows;
}

constexpr std::array<int, DT_COUNT> UnsetLevels()
{
    // The braces fill the array with 0, which is a real level, so each entry is then overwritten
    // with the unset mark.
    std::array<int, DT_COUNT> levels{};
    for (int &level : levels)
        level = -1;
    return levels;
}

thread_local std::array<int, DT_COUNT> threadLevels = UnsetLevels();

bool IsNumericRow(int row)
{
    return row >= 0 && row < T_END;
}

bool IsStringRow(int row)
{
    return row >= T_END && row < TS_END;
}

} // namespace

int Tunables::Get(int row)
{
    if (!IsNumericRow(row)) return 0;
    int global = values[row].load(std::memory_order_relaxed);
    if (row < DT_COUNT)
    {
        int own = threadLevels[row];
        // A thread can raise a category for itself but not lower it: own 3 over global 1 gives 3,
        // own 3 under global 4 gives 4. The test for -1 matters when global is below -1, where an
        // unset level would otherwise win.
        if (own != -1 && own > global) return own;
    }
    return global;
}

bool Tunables::IsSet(int row)
{
    if (row < 0 || row >= TS_END) return false;
    return setFlags[row].load(std::memory_order_relaxed) != 0;
}

StrBuf Tunables::GetString(int row)
{
    StrBuf result;
    if (!IsStringRow(row)) return result;
    StringRows &s = Strings();
    // Held until the text has been handed to result. Writers change the flag under the same lock,
    // so flag and text belong together here.
    std::lock_guard<std::mutex> lock(s.mutex);
    const StringRow &r = s.rows[row - numericCount];
    // Set with a value: the value.  Neither row has a default text.
    if (setFlags[row].load(std::memory_order_relaxed) && r.hasValue)
        result.Set(r.value.data(), static_cast<unsigned>(r.value.size()));
    return result;
}

int Tunables::Find(const char *name)
{
    if (!name) return -1;
    return Find(name, static_cast<unsigned>(std::strlen(name)));
}

int Tunables::Find(const char *name, unsigned length)
{
    if (!name) return -1;
    for (int row = 0; row < TS_END; ++row)
    {
        const char *candidate = Name(row);
        // The terminator test rejects longer names: "ab" with length 2 matches the start of "abc",
        // but candidate[2] is 'c'. A shorter candidate already differs at its own terminator, so
        // candidate[length] is not read; this relies on name holding no zero byte within length.
        if (std::strncmp(candidate, name, length) == 0 && candidate[length] == 0) return row;
    }
    return -1;
}

int Tunables::IsTunable(const char *name)
{
    int row = Find(name);
    if (row < 0) return 0;
    return IsNumericRow(row) ? 1 : 2;
}

const char *Tunables::Name(int row)
{
    if (IsNumericRow(row)) return numericRows[row].name;
    if (IsStringRow(row)) return stringRowNames[row - numericCount];
    return nullptr;
}

const TunableInfo *Tunables::Info(int row)
{
    return IsNumericRow(row) ? &numericRows[row] : nullptr;
}

void Tunables::SetThreadLevel(int category, int level)
{
    if (category >= 0 && category < DT_COUNT) threadLevels[category] = level;
}

int Tunables::ThreadLevel(int category)
{
    if (category >= 0 && category < DT_COUNT) return threadLevels[category];
    return -1;
}

// Stores the value as given, without applying the row's bounds or rounding. With markSet false an
// earlier set flag stays as it was.
void Tunables::SetValue(int row, int value, bool markSet)
{
    if (!IsNumericRow(row)) return;
    values[row].store(value, std::memory_order_relaxed);
    if (markSet) setFlags[row].store(1, std::memory_order_relaxed);
}

void Tunables::SetStringValue(int row, const char *text, unsigned length)
{
    if (!IsStringRow(row)) return;
    std::string copy(text, length);
    StringRows &s = Strings();
    std::lock_guard<std::mutex> lock(s.mutex);
    StringRow &r = s.rows[row - numericCount];
    // After the swap copy holds the old text. It was declared before the lock, so it is freed
    // after the unlock, and neither allocating nor freeing the text happens under the mutex.
    r.value.swap(copy);
    r.hasValue = true;
    setFlags[row].store(1, std::memory_order_relaxed);
}

struct Tunables::Snapshot::Saved
{
    int values[T_END];
    int setFlags[TS_END];
    StringRow strings[stringCount];
    std::array<int, DT_COUNT> threadLevels;
};

Tunables::Snapshot::Snapshot() : saved(new Saved)
{
    // Rows are loaded one by one, so a change made by another thread meanwhile may be caught for
    // some rows and missed for others.
    for (int row = 0; row < T_END; ++row)
        saved->values[row] = values[row].load();
    for (int row = 0; row < TS_END; ++row)
        saved->setFlags[row] = setFlags[row].load();
    StringRows &s = Strings();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (int i = 0; i < stringCount; ++i)
            saved->strings[i] = s.rows[i];
    }
    saved->threadLevels = threadLevels;
}

Tunables::Snapshot::~Snapshot()
{
    // Must come before the delete, since it reads saved. Restore only copies from it and may be
    // called repeatedly beforehand.
    Restore();
    delete saved;
}

void Tunables::Snapshot::Restore() const
{
    for (int row = 0; row < T_END; ++row)
        values[row].store(saved->values[row]);
    StringRows &s = Strings();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (int i = 0; i < stringCount; ++i)
            s.rows[i] = saved->strings[i];
        // Written under the string lock so that GetString cannot pair a restored text with a flag
        // from before.
        for (int row = 0; row < TS_END; ++row)
            setFlags[row].store(saved->setFlags[row]);
    }
    // These go to the thread running Restore, so a snapshot should be restored and destroyed on
    // the thread that took it.
    threadLevels = saved->threadLevels;
}

// The rows of the long-option table (see longoptiontable.h); the rows
// themselves are in longoptiontable.inc, one per line.

#include "support/longoptiontable.h"

#include "support/msgcatalog.h"

#define QUARNEL_LONG_OPTION(name, code, letter, kind, help) {name, code, letter, kind, help},

const LongOptionTable::Row LongOptionTable::rows[] = {
#include "support/longoptiontable.inc"
    {nullptr, 0, 0, 0, nullptr},
};

#undef QUARNEL_LONG_OPTION

int LongOptionTable::Count()
{
    return static_cast<int>(sizeof(rows) / sizeof(rows[0])) - 1;
}

const LongOptionTable::Row *LongOptionTable::Find(int code)
{
    for (const Row *row = rows; row->name; ++row)
        if (row->code == code) return row;
    return nullptr;
}

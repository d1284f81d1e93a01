// Benchmark of filling form values: 5·10^4 change records, as the changes
// listing delivers them, through FormValues::setFromTaggedData with a change
// description (a date converted per record, a select field, plain fields
// and extras), against a plain copy of the same dictionaries into a
// QVariantHash. The ratio is what the description-guided fill costs over
// merely storing the record.

#include <benchmark/benchmark.h>

#include <QList>
#include <QString>
#include <QVariantHash>

#include "obj/formvalues.h"
#include "op/formdesc.h"

namespace
{

// Two benchmarks walk the same generated change records, one filling FormValues under a field
// description, the other filling a bare QVariantHash. Records and description are built before the
// timed loops, so their cost stays out of both figures. Inside the loops each record gets a fresh
// destination, which puts creating and freeing that container into both timings alike. Both report
// items as records, so their rates compare directly.
constexpr int recordCount = 50000;

QList<Op::TagDict> changeRecords()
{
    QList<Op::TagDict> records;
    records.reserve(recordCount);
    for (int i = 0; i < recordCount; ++i)
    {
        Op::TagDict record;
        record.insert(QStringLiteral("Change"), QString::number(100000 + i));
        // One minute apart, so no two records share a date text and each conversion gets new
        // input. The largest value, 1700000000 + 49999 * 60 = 1702999940, still fits a 32-bit int.
        record.insert(QStringLiteral("Date"), QString::number(1700000000 + i * 60));
        // Clients repeat every 40 records and users every 25, so the same pair comes back after
        // 200 records.
        record.insert(QStringLiteral("Client"), QStringLiteral("ws%1").arg(i % 40));
        record.insert(QStringLiteral("User"), QStringLiteral("user%1").arg(i % 25));
        record.insert(QStringLiteral("Status"), QStringLiteral("submitted"));
        record.insert(QStringLiteral("Type"), QStringLiteral("public"));
        record.insert(QStringLiteral("Description"),
                      QStringLiteral("Thumbnail fixes for batch %1\n").arg(i));
        // changeDesc() declares no field of this name, so this tag is the one the description does
        // not cover.
        record.insert(QStringLiteral("changeType"), QStringLiteral("public"));
        records.append(record);
    }
    return records;
}

// Builds the description from numbered FieldsN entries, each giving a field's code, name, data
// type, length and option. It declares nine fields, of which the records carry seven: Jobs and
// Files have no tag, so the fill also meets declared fields without a value.
Op::FormDesc changeDesc()
{
    Op::TagDict spec;
    spec.insert(QStringLiteral("Fields0"), QStringLiteral("201 Change word 32 key"));
    spec.insert(QStringLiteral("Fields1"), QStringLiteral("202 Date date 20 always"));
    spec.insert(QStringLiteral("Fields2"), QStringLiteral("203 Client word 32 always"));
    spec.insert(QStringLiteral("Fields3"), QStringLiteral("204 User word 32 always"));
    spec.insert(QStringLiteral("Fields4"), QStringLiteral("205 Status word 10 always"));
    spec.insert(QStringLiteral("Fields5"), QStringLiteral("206 Type select 10 optional"));
    spec.insert(QStringLiteral("Fields6"), QStringLiteral("207 Description text 0 required"));
    spec.insert(QStringLiteral("Fields7"), QStringLiteral("208 Jobs wlist 32 optional"));
    spec.insert(QStringLiteral("Fields8"), QStringLiteral("209 Files wlist 64 optional"));
    Op::FormDesc desc;
    desc.setFromTaggedSpec(spec);
    return desc;
}

void BM_SetFromTaggedData(benchmark::State &state)
{
    const QList<Op::TagDict> records = changeRecords();
    const Op::FormDesc desc = changeDesc();
    for (auto _ : state)
    {
        for (const Op::TagDict &record : records)
        {
            // Declared inside the loop so that each record starts from empty values; reusing one
            // object would measure overwriting instead.
            Obj::FormValues values;
            values.setFromTaggedData(record, desc, 3600, false);
            benchmark::DoNotOptimize(values);
        }
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_SetFromTaggedData)->Unit(benchmark::kMillisecond);

void BM_PlainCopyIntoVariantHash(benchmark::State &state)
{
    const QList<Op::TagDict> records = changeRecords();
    for (auto _ : state)
    {
        for (const Op::TagDict &record : records)
        {
            QVariantHash values;
            // Stores each tag under its own name without consulting a description, so the date
            // stays text and changeType is kept like the rest.
            for (auto entry = record.constBegin(); entry != record.constEnd(); ++entry)
                values.insert(entry.key(), entry.value());
            benchmark::DoNotOptimize(values);
        }
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_PlainCopyIntoVariantHash)->Unit(benchmark::kMillisecond);

} // namespace

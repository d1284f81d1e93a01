// Benchmarks of the other spec forms and the in-list checks.
//
// In-list checks: 10^4 checkInList calls on a group list that holds 10^4
// groups (each answered at once from the list) against 10^4 checks of
// names the list does not hold, each asked with "groups NAME" and answered
// by a played reply (the main thread's share of asking the server: the
// callback object, its listing operation and its reply). The ratio is the
// price of not holding a name.
//
// Label forms: 10^4 label forms made and filled from their tagged listing
// records (read through the label definition) against a plain copy of the
// same records.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "obj/form.h"
#include "obj/formlist.h"
#include "obj/label.h"
#include "obj/server.h"
#include "obj/stash.h"
#include "op/formdesc.h"
#include "op/message.h"
#include "op/operation.h"
#include "support/error.h"

namespace
{

// Runs two pairs of timed loops, in each pair the more costly path through the Obj classes and a
// cheaper one to hold it against. No server takes part: BenchStash queues every operation it is
// handed, and the code here plays the reply by emitting start, then the rows or messages, then
// done. The in-list pair shares filledGroups for its list and Answers for its verdicts, while the
// label pair shares the records of labelRows. Set-up stays outside the timed loops, and results
// are checked after them.
constexpr int formCount = 10000;

// A stash that claims to be connected and case sensitive but sends nothing. It owns the operations
// still in its queue when it is destroyed, so code that takes one out must delete it itself.
class BenchStash : public Obj::Stash
{
public:
    BenchStash() : Obj::Stash(PlaysContext()) { setSpecListFetchMode(0); }
    ~BenchStash() override { qDeleteAll(operations); }
    Op::Configuration configuration() const override
    {
        Op::Configuration config;
        config.setUser(QStringLiteral("bench"));
        config.setPort(QStringLiteral("otherforms:1666"));
        return config;
    }
    bool isConnected() const override { return true; }
    bool isCaseSensitive() const override { return true; }
    QString reportedServerName() const override { return QString(); }
    QString reportedServerAddress() const override { return QString(); }
    // Newest last: callers rely on this order when they use last() or takeLast() to get the
    // operation their previous call caused.
    void runOperation(Op::Operation *operation) override { operations.append(operation); }
    Op::FormDesc formDesc(int objectType) override
    {
        if (objectType != Obj::Label::objectType) return Op::FormDesc();
        // Built on the first request for labels and kept in labelDesc; later calls find its fields
        // filled and return a copy at once. Other object types get an empty description.
        if (labelDesc.fields().isEmpty())
        {
            Op::TagDict spec;
            // The lines are stored under Fields0 to Fields5 in array order. The field names must
            // stay the same as the keys labelRows writes, or the records would no longer match the
            // definition.
            const char *const lines[] = {"351 Label word 32 key",
                                         "352 Update date 20 always",
                                         "353 Access date 20 always",
                                         "354 Owner word 32 optional",
                                         "355 Description text 128 optional",
                                         "356 Options line 64 optional"};
            int i = 0;
            for (const char *line : lines)
                spec.insert(QStringLiteral("Fields%1").arg(i++), QString::fromUtf8(line));
            labelDesc.setFromTaggedSpec(spec);
        }
        return labelDesc;
    }
    Obj::Ptr<Obj::Object> newServerObject(const QString &key) override
    {
        return Obj::Ptr<Obj::Object>(new Obj::Server(this, key));
    }
    Obj::Ptr<Obj::Object> newLocalFile(const QString &) override { return {}; }
    Obj::Ptr<Obj::Object> newLocalDirectory(const QString &) override { return {}; }
    bool findFileState(const QString &, FileStateFacts *) const override { return false; }

    QList<Op::Operation *> operations;
    Op::FormDesc labelDesc;
};

// Counts the answers of the checks.
class Answers : public QObject
{
    Q_OBJECT

public:
    int inList = 0;
    int notInList = 0;

public slots:
    // The checks name this slot through the text in SLOT(answer(bool, QString)), which the
    // compiler does not compare with this signature; change both together.
    void answer(bool isInList, const QString &) { ++(isInList ? inList : notInList); }
};

void ensureApplication()
{
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so all of
    // these are static rather than locals.
    static int argc = 1;
    static char name[] = "otherforms_bench";
    static char *argv[] = {name, nullptr};
    // An application that already exists is reused. Otherwise one is created on the first call and
    // kept until the process ends.
    static QCoreApplication *app =
        QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// Gives group-0 to group-9999 for both the listing and the held-name checks; the other benchmark
// asks for names starting with other-, so the two sets cannot overlap.
QString groupName(int i)
{
    return QStringLiteral("group-%1").arg(i);
}

// A group list holding formCount groups, filled by one played listing.
Obj::FormList *filledGroups(BenchStash &stash, Obj::Ptr<Obj::Object> *holder)
{
    *holder = stash.formList(4);
    // The caller gets a bare pointer; holder keeps the reference that goes with it and has to stay
    // in scope while the list is used.
    auto *groups = qobject_cast<Obj::FormList *>(holder->get());
    groups->setDirty(&stash);
    // Relies on setDirty having queued the listing before it returned. The operation is not
    // removed from the queue, so the stash deletes it at the end.
    Op::Operation *listing = stash.operations.last();
    emit listing->start(*listing);
    for (int i = 0; i < formCount; ++i)
    {
        Op::TagDict row;
        row.insert(QStringLiteral("Group"), groupName(i));
        row.insert(QStringLiteral("user"), QStringLiteral("bench"));
        row.insert(QStringLiteral("isUser"), QStringLiteral("1"));
        emit listing->taggedData(*listing, row);
    }
    emit listing->done(*listing);
    return groups;
}

// The text becomes the message's format, not an argument to one, so it should hold no format
// characters; names such as other-42 have none.
Op::Message infoLine(const QByteArray &text)
{
    const ErrorId id{ErrorId::Make(E_INFO, 0, 0, 0, 0), text.constData()};
    Error e;
    e.Set(id);
    return Op::Message(e, true);
}

void checkInListAnsweredFromTheList(benchmark::State &state)
{
    ensureApplication();
    BenchStash stash;
    // Declared after the stash and so released before it, which lets the list go while its stash
    // still exists.
    Obj::Ptr<Obj::Object> holder;
    Obj::FormList *groups = filledGroups(stash, &holder);
    QStringList names;
    for (int i = 0; i < formCount; ++i)
        names.append(groupName(i));
    Answers answers;
    for (auto _ : state)
    {
        // Plays no replies: each name was put in the list by filledGroups, so a check that queued
        // an operation would simply get no answer here.
        for (const QString &name : names)
            groups->checkInList(name, &stash, &answers, SLOT(answer(bool, QString)), false);
    }
    // Testing inList for zero as well catches the case where the slot was never called, which a
    // test of notInList alone would pass.
    if (answers.notInList != 0 || answers.inList == 0)
        state.SkipWithError("a held group was not answered as listed");
    // The counter is 0.01 per iteration, turned into a rate and then inverted: an iteration of 5
    // ms gives 0.005 / 0.01 = 0.5 microseconds per check.
    state.counters["us_per_check"] =
        benchmark::Counter(formCount * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(checkInListAnsweredFromTheList)->Unit(benchmark::kMillisecond);

void checkInListAskedFromTheServer(benchmark::State &state)
{
    ensureApplication();
    BenchStash stash;
    Obj::Ptr<Obj::Object> holder;
    Obj::FormList *groups = filledGroups(stash, &holder);
    QStringList names;
    QList<Op::Message> replies;
    for (int i = 0; i < formCount; ++i)
    {
        // Names and replies are built in step before timing starts, so replies[i] reports exactly
        // names[i].
        names.append(QStringLiteral("other-%1").arg(i));
        replies.append(infoLine(names.last().toUtf8()));
    }
    Answers answers;
    for (auto _ : state)
    {
        for (int i = 0; i < formCount; ++i)
        {
            groups->checkInList(names[i], &stash, &answers, SLOT(answer(bool, QString)), false);
            // Taken out of the queue because it is deleted below; left in, the stash's destructor
            // would delete it a second time.
            Op::Operation *asked = stash.operations.takeLast();
            emit asked->start(*asked);
            emit asked->message(*asked, replies[i]);
            emit asked->done(*asked);
            delete asked;
        }
        // The callback objects end themselves at the next return to the
        // event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // These names are missing from the list, yet the expected answer is still "in the list",
    // because each played reply names the group asked about.
    if (answers.notInList != 0 || answers.inList == 0)
        state.SkipWithError("a reported group was not answered as listed");
    state.counters["us_per_check"] =
        benchmark::Counter(formCount * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(checkInListAskedFromTheServer)->Unit(benchmark::kMillisecond);

// The records differ only in their Label value, release-0 to release-9999, and both label
// benchmarks work from the same set.
QList<Op::TagDict> labelRows()
{
    QList<Op::TagDict> rows;
    rows.reserve(formCount);
    for (int i = 0; i < formCount; ++i)
    {
        Op::TagDict row;
        row.insert(QStringLiteral("Label"), QStringLiteral("release-%1").arg(i));
        row.insert(QStringLiteral("Owner"), QStringLiteral("builder"));
        row.insert(QStringLiteral("Update"), QStringLiteral("1700000000"));
        row.insert(QStringLiteral("Access"), QStringLiteral("1700000100"));
        row.insert(QStringLiteral("Options"), QStringLiteral("unlocked noautoreload"));
        row.insert(QStringLiteral("Description"), QStringLiteral("Created by builder.\n"));
        rows.append(row);
    }
    return rows;
}

void labelFormsFilledFromTaggedRecords(benchmark::State &state)
{
    ensureApplication();
    BenchStash stash;
    // Called for its side effect: the stash builds its label definition now, so the first timed
    // iteration does not pay for it.
    stash.formDesc(Obj::Label::objectType);
    const QList<Op::TagDict> rows = labelRows();
    bool filled = true;
    for (auto _ : state)
    {
        // Holds every form until the clock is paused, which keeps their destruction out of the
        // measured time.
        QList<Obj::Ptr<Obj::Form>> labels;
        labels.reserve(formCount);
        for (const Op::TagDict &row : rows)
        {
            Obj::Ptr<Obj::Form> label(new Obj::Label(&stash, row.value(QStringLiteral("Label"))));
            label->applyListData(row);
            labels.append(label);
        }
        state.PauseTiming();
        // Looks at the last label only, and the leading filled && keeps a failure from an earlier
        // iteration.
        filled = filled && labels.last()->formValues().value(QStringLiteral("Owner")) ==
                               QStringLiteral("builder");
        labels.clear();
        state.ResumeTiming();
    }
    if (!filled) state.SkipWithError("a label was not filled");
    state.counters["us_per_form"] =
        benchmark::Counter(formCount * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(labelFormsFilledFromTaggedRecords)->Unit(benchmark::kMillisecond);

// The comparison: a deep copy of the same records.
void labelRecordsPlainCopy(benchmark::State &state)
{
    const QList<Op::TagDict> rows = labelRows();
    for (auto _ : state)
    {
        QList<Op::TagDict> copies;
        copies.reserve(formCount);
        for (const Op::TagDict &row : rows)
        {
            Op::TagDict copy;
            // Copying a QString normally just shares its data. Building each one from pointer and
            // size allocates and copies the characters, which makes this a deep copy.
            for (auto it = row.constBegin(); it != row.constEnd(); ++it)
                copy.insert(QString(it.key().constData(), it.key().size()),
                            QString(it.value().constData(), it.value().size()));
            copies.append(copy);
        }
        benchmark::DoNotOptimize(copies.size());
    }
    state.counters["us_per_form"] =
        benchmark::Counter(formCount * 1e-6, benchmark::Counter::kIsIterationInvariantRate |
                                                 benchmark::Counter::kInvert);
}
BENCHMARK(labelRecordsPlainCopy)->Unit(benchmark::kMillisecond);

} // namespace

#include "otherforms_bench.moc"

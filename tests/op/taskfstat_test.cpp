// Tests of the fstat record and its task: one table of dictionaries read
// into records (escaped and plain depot paths, change -1/0, 64-bit sizes,
// the gap in the other opens, dispositions, the time-zone offset, client
// state keys), the task's directory records, progress steps, hex attribute
// values under "-Oae" and the path errors kept from the error prompter; and
// the numbered-field readers.
//
// Oracles: xxd -p for the hex form of attribute bytes (and python3 for an
// odd-length value), python3's (n + offset) % 2**32 for shifted times, and
// the hand-written tables of the record's rules.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "op/fstatreader.h"
#include "op/numberedtags.h"
#include "op/opfstat.h"
#include "op/taskfstat.h"
#include "scriptedconnection_fixture.h"
#include "support/msgcatalog.h"
#include "support/strbufdict.h"
#include "taskharness_fixture.h"
#include "tests/testserver/testserver.h"

namespace taskfstat_test
{

using TaskHarness::SignalRecorder;
using TaskHarness::waitForCondition;
using namespace Op::OpFstat_h;

namespace
{

using Record = ScriptedConnection::Record;

// Runs one dictionary through a fresh reader and returns the record with its dispositions settled.
// A dropped record comes back as a default Fstat, which looks much like a nearly empty one, so a
// test that cares passes none to tell them apart.
Op::Fstat readOne(const Record &record, int offset = 0, bool hex = false, bool *none = nullptr)
{
    StrBufDict dict;
    for (const auto &[name, value] : record)
        dict.SetVar(StrRef(name.constData(), static_cast<unsigned>(name.size())),
                    StrRef(value.constData(), static_cast<unsigned>(value.size())));
    Op::FstatReader reader(true, offset);
    // Has to come before read, which decodes the attribute values as it meets them.
    reader.setHexAttributes(hex);
    QList<Op::Fstat> out;
    reader.read(&dict, out);
    if (none) *none = out.isEmpty();
    if (out.isEmpty()) return Op::Fstat();
    // read leaves the dispositions to this separate step; the checks on them would otherwise see
    // unsettled values.
    out.first().resolveDispositions();
    return out.first();
}

// The standard output of a command, or a null array when it failed.
QByteArray outputOf(const QString &program, const QStringList &arguments)
{
    // A program that cannot be started, runs longer than ten seconds or exits with a code other
    // than 0 gives the same null array, so callers can test one result for all three.
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) return QByteArray();
    return process.readAllStandardOutput();
}

// Collects fstatData records beside the harness's recorder.
struct FstatCollector
{
    // The lambda keeps a bare pointer to the collector while the connection is tied to the task.
    // The collector must therefore stay where it is, uncopied and alive, until the task has
    // stopped emitting; the test waits for the end of the run before it leaves the scope.
    explicit FstatCollector(Op::Task *task)
    {
        QObject::connect(task, &Op::Operation::fstatData, task,
                         [this](const Op::Operation &, const Op::Fstat &f) { records.append(f); });
    }
    QList<Op::Fstat> records;
};

} // namespace

// Each case holds only the tags its rule needs, plus depotFile, without which the reader would
// drop the record. The check functions see the record after readOne has resolved the dispositions.
TEST(FstatReader, OneDictionaryBecomesOneRecord)
{
    struct Case
    {
        const char *name;
        Record record;
        std::function<void(const Op::Fstat &)> check;
    };
    const Case cases[] = {
        {"escaped and plain depot paths",
         {{"depotFile", "//depot/a%40b%2A%41%23%25.txt"}},
         [](const Op::Fstat &f)
         {
             // The record keeps the escaped path as the server sent it and a decoded copy beside
             // it. Only %40, %2A, %23 and %25 turn into @, *, # and %; %41 is not an escape of
             // depot paths and stays as it is.
             EXPECT_EQ(f.depotFile, "//depot/a%40b%2A%41%23%25.txt");
             EXPECT_EQ(f.plainDepotFile, "//depot/a@b*%41#%.txt");
         }},
        {"defaults of an almost empty record",
         {{"depotFile", "//depot/a"}},
         [](const Op::Fstat &f)
         {
             // An unknown size is -1 because 0 is the true size of an empty file, as a later case
             // checks.
             EXPECT_EQ(f.fileSize, -1);
             EXPECT_EQ(f.headRev, 0);
             EXPECT_EQ(f.headType.text, "none");
             EXPECT_EQ(f.type.text, "none");
             // -1 means that no change was given. 0 is taken by the default changelist, so the two
             // must not be mixed up.
             EXPECT_EQ(f.currentRecord().change, -1);
             EXPECT_TRUE(f.otherOpens.isEmpty());
             EXPECT_TRUE(f.attributes.isEmpty());
         }},
        {"change default is 0",
         {{"depotFile", "//depot/a"}, {"change", "default"}},
         [](const Op::Fstat &f) { EXPECT_EQ(f.currentRecord().change, 0); }},
        {"change 12",
         {{"depotFile", "//depot/a"}, {"change", "12"}},
         [](const Op::Fstat &f) { EXPECT_EQ(f.currentRecord().change, 12); }},
        {"file sizes are 64-bit, 0 stays 0",
         {{"depotFile", "//depot/a"}, {"fileSize", " 6442450944"}},
         [](const Op::Fstat &f) { EXPECT_EQ(f.fileSize, Q_INT64_C(6442450944)); }},
        {"file size 0",
         {{"depotFile", "//depot/a"}, {"fileSize", "0"}},
         [](const Op::Fstat &f) { EXPECT_EQ(f.fileSize, 0); }},
        {"numbers are their leading digits, bounded",
         {{"depotFile", "//depot/a"},
          {"headRev", "12abc"},
          {"headChange", "x"},
          {"movedRev", "99999999999999"}},
         [](const Op::Fstat &f)
         {
             // Reading stops at the first character that is no digit, so "12abc" gives 12 and "x"
             // gives 0. A number too large for 32 bits is held to 2147483647 and does not wrap
             // around.
             EXPECT_EQ(f.headRev, 12);
             EXPECT_EQ(f.headChange, 0);
             EXPECT_EQ(f.movedRev, 2147483647);
         }},
        {"the other opens stop at the gap",
         {{"depotFile", "//depot/a"},
          {"otherOpen0", "ann@ws1"},
          {"otherAction0", "edit"},
          {"otherChange0", "7"},
          {"otherOpen1", "bob@ws2"},
          {"otherAction1", "delete"},
          {"otherLock1", ""},
          {"otherOpen3", "cy@ws3"},
          {"otherAction3", "add"}},
         [](const Op::Fstat &f)
         {
             // Index 2 is missing, so index 3 is never reached. Its add would otherwise win the
             // summary below, which is why otherAction also proves the stop.
             ASSERT_EQ(f.otherOpens.size(), 2);
             EXPECT_EQ(f.otherOpens[0].otherChange, "7");
             // An other open without a change tag gets the word "default"; this field is text,
             // unlike the numeric change of the file's own state.
             EXPECT_EQ(f.otherOpens[1].otherChange, "default");
             // The lock tag is empty here: its presence makes the lock, not its value.
             EXPECT_TRUE(f.otherOpens[1].otherLock);
             EXPECT_EQ(f.otherAction, FileOpen_Delete);
             EXPECT_TRUE(f.otherLocked);
             EXPECT_EQ(f.otherLockOwner, "bob@ws2");
         }},
        {"other-open summary: smallest action, last lock wins, unknown words add nothing",
         {{"depotFile", "//depot/a"},
          {"otherOpen0", "a@1"},
          {"otherAction0", "edit"},
          {"otherLock0", ""},
          {"otherOpen1", "b@2"},
          {"otherAction1", "delete"},
          {"otherOpen2", "c@3"},
          {"otherAction2", "add"},
          {"otherLock2", "x"},
          {"otherOpen3", "d@4"},
          {"otherAction3", "edit into"}},
         [](const Op::Fstat &f)
         {
             // Add ranks lowest of edit, delete and add, so it wins whatever the order of the
             // opens. "edit into" is no known action and leaves the summary alone. Locks are held
             // at 0 and 2, and the later owner replaces the earlier one.
             EXPECT_EQ(f.otherAction, FileOpen_Add);
             EXPECT_EQ(f.otherLockOwner, "c@3");
         }},
        {"an empty otherOpen ends the list",
         {{"depotFile", "//depot/a"}, {"otherOpen0", ""}, {"otherOpen1", "b@2"}},
         [](const Op::Fstat &f) { EXPECT_TRUE(f.otherOpens.isEmpty()); }},
        {"types: type, else headType",
         {{"depotFile", "//depot/a"}, {"headType", "binary+x"}},
         [](const Op::Fstat &f)
         {
             // The modifier x is the bit 0x4. With no type tag, the type is taken from headType,
             // text included.
             EXPECT_EQ(f.headType.modifiers, 0x4);
             EXPECT_EQ(f.type.text, "binary+x");
         }},
        {"types: both",
         {{"depotFile", "//depot/a"}, {"headType", "text"}, {"type", "ktext"}},
         [](const Op::Fstat &f)
         {
             // With both tags present each fills its own field. ktext is the older spelling of
             // text with keyword expansion, so it sets the bit 0x8 although no plus sign occurs in
             // it.
             EXPECT_EQ(f.headType.baseType, 1);
             EXPECT_EQ(f.type.modifiers, 0x8);
         }},
        {"actions are matched exactly",
         {{"depotFile", "//depot/a"}, {"headAction", "move/delete"}, {"action", "Edit"}},
         [](const Op::Fstat &f)
         {
             // Matching is by case as well: "Edit" is not "edit" and so counts as no action.
             EXPECT_EQ(f.headAction, FileOpen_MoveDelete);
             EXPECT_EQ(f.currentRecord().action, FileOpen_None);
         }},
        {"presence flags",
         {{"depotFile", "//depot/a"},
          {"isMapped", ""},
          {"ourLock", ""},
          {"lockOnCommit", "0"},
          {"unresolved", ""},
          {"pathPermissions", "writable"}},
         [](const Op::Fstat &f)
         {
             // A flag is set by the tag being there, even with an empty value. lockOnCommit shows
             // this best, as its value "0" still reads as true.
             EXPECT_TRUE(f.isMapped);
             EXPECT_TRUE(f.ourLock);
             EXPECT_FALSE(f.lockGlobal);
             EXPECT_TRUE(f.lockOnCommit);
             EXPECT_TRUE(f.currentRecord().unresolved);
             EXPECT_TRUE(f.currentRecord().writable);
         }},
        {"a state with a path and no andmap: both keys",
         {{"depotFile", "//depot/a"}, {"path", "/ws/a"}, {"haveRev", "3"}},
         [](const Op::Fstat &f)
         {
             // Without andmap the state is filed under the depot path too, so it can be found by
             // either name. Being unmapped with have revision 3 makes it not mapped; the same
             // record with have revision 0 is in depot in a later case.
             EXPECT_EQ(f.clientStates.keys(), QStringList({"//depot/a", "/ws/a"}));
             EXPECT_EQ(f.clientStates.value("/ws/a").disposition, FileDisp_NotMapped);
         }},
        {"a state with andmap: only its path",
         {{"depotFile", "//depot/a"}, {"path", "/ws/a"}, {"andmap", ""}, {"isMapped", ""}},
         [](const Op::Fstat &f)
         {
             // andmap restricts the state to its client path, so the depot path has no entry.
             // currentRecord must still answer then, with a change of -1.
             EXPECT_EQ(f.clientStates.keys(), QStringList({"/ws/a"}));
             EXPECT_EQ(f.currentRecord().change, -1);
             // The file is mapped but no have revision is given, so it counts as being in the
             // depot only.
             EXPECT_EQ(f.clientStates.value("/ws/a").disposition, FileDisp_InDepot);
         }},
        {"unmapped, no blob, path, no have revision: in depot",
         {{"depotFile", "//depot/a"}, {"path", "/ws/a"}, {"haveRev", "0"}},
         [](const Op::Fstat &f)
         { EXPECT_EQ(f.clientStates.value("/ws/a").disposition, FileDisp_InDepot); }},
        {"unmapped, no path: not mapped",
         {{"depotFile", "//depot/a"}},
         [](const Op::Fstat &f) { EXPECT_EQ(f.currentRecord().disposition, FileDisp_NotMapped); }},
        {"mapped with a blob: graph depot",
         {{"depotFile", "//repo/a"}, {"isMapped", ""}, {"headBlob", "ab12"}},
         [](const Op::Fstat &f)
         { EXPECT_EQ(f.currentRecord().disposition, FileDisp_InGraphDepot); }},
        {"unmapped with a blob: graph depot, or not mapped with a have commit",
         {{"depotFile", "//repo/a"},
          {"headBlob", "ab12"},
          {"path", "/ws/a"},
          {"haveCommit", "c0ffee"}},
         [](const Op::Fstat &f)
         {
             // The have commit decides here. An unmapped file with a blob is in a graph depot, but
             // one that also has a commit in the workspace is not mapped, as the next case shows
             // by leaving the commit out.
             EXPECT_EQ(f.currentRecord().disposition, FileDisp_NotMapped);
             EXPECT_EQ(f.currentRecord().haveCommit, "c0ffee");
         }},
        {"unmapped with a blob and no have commit",
         {{"depotFile", "//repo/a"}, {"headBlob", "ab12"}},
         [](const Op::Fstat &f)
         { EXPECT_EQ(f.currentRecord().disposition, FileDisp_InGraphDepot); }},
        {"attribute values stay text without hex",
         {{"depotFile", "//depot/a"},
          {"attr-x", "414243"},
          {"attrDigest-x", "ABCD"},
          {"openattr-y", "00"},
          {"attribute", "no"}},
         [](const Op::Fstat &f)
         {
             // attr-x, attrDigest-x and openattr-y are taken. "attribute" starts with the same
             // letters but lacks the dash, so it is not an attribute.
             EXPECT_EQ(f.attributes.size(), 3);
             EXPECT_EQ(f.attributes.value("attr-x").toString(), "414243");
             // The type is compared as well because toString would turn a byte array into text too
             // and hide the difference.
             EXPECT_EQ(f.attributes.value("attr-x").metaType(), QMetaType::fromType<QString>());
             EXPECT_EQ(f.attributes.value("openattr-y").toString(), "00");
         }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        c.check(readOne(c.record));
    }
}

// A missing depot path and an empty one are treated alike: the reader adds nothing to the output
// list, and none reports that.
TEST(FstatReader, RecordsWithoutADepotPathAreDropped)
{
    bool none = false;
    readOne({{"clientFile", "/ws/a"}}, 0, false, &none);
    EXPECT_TRUE(none);
    readOne({{"depotFile", ""}}, 0, false, &none);
    EXPECT_TRUE(none);
}

// The sum wraps like an unsigned 32-bit number: 100 - 3600 gives 4294963796, and 4294967000 + 3600
// gives 3304. A time of 0 stands for no time and must stay 0; shifted by -3600 it would turn into
// a date far in the future.
TEST(FstatReader, TheTimeZoneOffsetShiftsHeadTimeModulo32Bits)
{
    struct Case
    {
        const char *time;
        int offset;
    };
    const Case cases[] = {
        {"1700000000", -3600}, {"1700000000", 0},    {"0", -3600},
        {"100", -3600},        {"4294967000", 3600}, {"1700000000", 19800},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.time) + " " + std::to_string(c.offset));
        const Op::Fstat f = readOne({{"depotFile", "//depot/a"}, {"headTime", c.time}}, c.offset);
        // The blank in "% 2**32" is needed: without it QString::arg would take that "%2" for a
        // place marker and put the offset there as well.
        const QString expression = QStringLiteral("n=%1; print(0 if n == 0 else (n + %2) % 2**32)")
                                       .arg(c.time)
                                       .arg(c.offset);
        const QByteArray oracle =
            outputOf(QString::fromStdString(testserver::Python()), {"-c", expression}).trimmed();
        // outputOf returns a null array on failure, so a python that did not run is reported here
        // and not as a wrong time.
        ASSERT_FALSE(oracle.isEmpty());
        EXPECT_EQ(QByteArray::number(f.headTime), oracle);
    }
}

TEST(FstatReader, HexAttributeValuesAreTheBytesXxdPrints)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("thumb.bin");
    QByteArray bytes;
    // 73 is odd, so any 256 steps in a row run through all byte values. 777 bytes hold each value
    // at least three times, including zero bytes and bytes above 0x7f, which a detour through text
    // would spoil.
    for (int i = 0; i < 777; ++i)
        bytes.append(static_cast<char>((i * 73 + 11) & 0xff));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing writes out what is still buffered; xxd opens the file by name and would otherwise
    // see a shorter one.
    file.close();
    // xxd breaks its plain output into lines, while an attribute value is one unbroken run of
    // digits, so the newlines are taken out.
    const QByteArray lower = outputOf("xxd", {"-p", path}).replace('\n', "");
    ASSERT_EQ(lower.size(), bytes.size() * 2);
    const QByteArray upper = lower.toUpper();
    // An odd last digit is ignored: python3 decodes the even prefix.
    const QByteArray odd = lower.left(41);
    const QByteArray oddOracle =
        outputOf(QString::fromStdString(testserver::Python()),
                 {"-c",
                  "import sys; s=sys.argv[1]; "
                  "sys.stdout.buffer.write(bytes.fromhex(s[:len(s)//2*2]))",
                  QString::fromLatin1(odd)});

    const Op::Fstat f = readOne({{"depotFile", "//depot/a"},
                                 {"attr-thumb", lower},
                                 {"openattr-thumb", upper},
                                 {"attr-odd", odd},
                                 {"attrDigest-thumb", "414243"}},
                                0, true);
    // Lower-case and upper-case digits must decode to the same bytes, for attr- and openattr-
    // names alike.
    EXPECT_EQ(f.attributes.value("attr-thumb").toByteArray(), bytes);
    EXPECT_EQ(f.attributes.value("attr-thumb").metaType(), QMetaType::fromType<QByteArray>());
    EXPECT_EQ(f.attributes.value("openattr-thumb").toByteArray(), bytes);
    // 41 digits give 20 bytes; the last digit has no partner and is dropped, not padded.
    EXPECT_EQ(f.attributes.value("attr-odd").toByteArray(), oddOracle);
    // Digests are hex by nature and stay text even with decoding on; "414243" would otherwise have
    // become the bytes ABC.
    EXPECT_EQ(f.attributes.value("attrDigest-thumb").toString(), "414243");
    EXPECT_EQ(f.attributes.value("attrDigest-thumb").metaType(), QMetaType::fromType<QString>());
}

TEST(TaskFstat, RecordsDirectoriesProgressAndHexAttributes)
{
    struct Case
    {
        const char *name;
        QStringList args;
        bool hex;
    };
    // Decoding needs an argument that starts with -O and has both an a and an e among its letters,
    // in whatever order. "-Oad" lacks the e, and "-ae" has both letters but not the -O.
    const Case cases[] = {
        {"-Oae decodes", {"-Oae", "//depot/..."}, true},
        {"letters in any order", {"-Oxea", "//depot/..."}, true},
        {"-Oad does not", {"-Oad", "//depot/..."}, false},
        {"not an -O argument", {"-ae", "//depot/..."}, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        QList<ScriptedConnection::Step> steps;
        // A dir tag makes this a directory record, even with a depotFile beside it. It goes out as
        // ordinary tagged data without func and must not turn up among the fstat records.
        steps.append(ScriptedConnection::tagged(
            {{"dir", "//depot/d"}, {"depotFile", "//x"}, {"func", "client-FstatInfo"}}));
        for (int i = 0; i < 205; ++i)
        {
            Record record = {{"depotFile", "//depot/f" + QByteArray::number(i)},
                             {"attr-x", "414243"}};
            // One dictionary in the middle has no depot path. It must be skipped without ending
            // the run, so 205 dictionaries leave 204 records.
            if (i == 150) record = {{"clientFile", "/ws/no-depot-file"}};
            steps.append(ScriptedConnection::tagged(record));
        }
        ScriptedConnection connection;
        connection.setScript(steps);
        auto task = std::unique_ptr<Op::Task>(Op::Task::create(Op::OpTypes_h::OT_Fstat, {}));
        // The factory has to pick the fstat task for this operation type; the remaining checks
        // rest on that class's handling of records.
        ASSERT_NE(dynamic_cast<Op::TaskFstat *>(task.get()), nullptr);
        task->addArgs(c.args);
        SignalRecorder recorder(task.get());
        FstatCollector collector(task.get());
        TaskHarness::runOnPool(task.get(), &connection);
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));

        ASSERT_EQ(recorder.records.size(), 1);
        EXPECT_EQ(recorder.records.first(),
                  Op::TagDict({{"dir", "//depot/d"}, {"depotFile", "//x"}}));
        ASSERT_EQ(collector.records.size(), 204);
        // Progress is reported at each full hundred and not for each record: 204 records pass 100
        // and 200 and end before 300, so exactly two lines are expected.
        const QStringList progress = recorder.lines.filter(QStringLiteral("progress"));
        EXPECT_EQ(progress, QStringList({"progress 100/0", "progress 200/0"}));
        // The first record is f0 with the value 414243. Decoded it is the three bytes ABC,
        // otherwise the six characters stay.
        const QVariant value = collector.records.first().attributes.value("attr-x");
        if (c.hex)
            EXPECT_EQ(value.toByteArray(), QByteArray("ABC"));
        else
            EXPECT_EQ(value.toString(), "414243");
    }
}

// A file outside the client is an ordinary answer for fstat, so the task asks for no error dialog.
// It only raises that flag; the message itself is still delivered once.
TEST(TaskFstat, PathErrorsAreKeptFromThePrompter)
{
    struct Case
    {
        const char *name;
        ErrorId id;
        QList<QByteArray> args;
        bool suppressed;
    };
    // Takes subsystem, sub-code and text from the real error but is built with the severity
    // E_WARN. A comparison of whole codes would miss it, so the case passes only if the match
    // looks at subsystem and sub-code.
    const ErrorId warningForm = {ErrorId::Make(E_WARN, 2, 0, MsgDb::PathNotUnderClientS.SubSystem(),
                                               MsgDb::PathNotUnderClientS.SubCode()),
                                 MsgDb::PathNotUnderClientS.fmt};
    // The last case guards the other side: an error of another kind must leave the flag down, or
    // real failures would go unseen.
    const Case cases[] = {
        {"not under the root", MsgDb::PathNotUnderClientS, {"/x", "/ws"}, true},
        {"matched by subsystem and sub-code", warningForm, {"/x", "/ws"}, true},
        {"not the client's or a depot's", MsgDm::MustReferClientDepot, {"x", "ws"}, true},
        {"any other error", MsgDm::HasBeenUnloadedMustReloaded, {"Stream", "//s/a"}, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ScriptedConnection connection;
        connection.setScript({ScriptedConnection::message(c.id, c.args)});
        auto task = std::unique_ptr<Op::Task>(Op::Task::create(Op::OpTypes_h::OT_Fstat, {}));
        SignalRecorder recorder(task.get());
        TaskHarness::runOnPool(task.get(), &connection);
        ASSERT_TRUE(waitForCondition([&] { return recorder.isDone(); }));
        EXPECT_EQ(task->suppressErrorDialog(), c.suppressed);
        // Still reported as a message.
        EXPECT_EQ(recorder.messages.size(), 1);
    }
}

TEST(NumberedTags, ReadersStopAtTheFirstMissingIndex)
{
    // x1 is present but empty, and x2 is missing. The empty value counts and the list ends at the
    // gap, so x3 is not read. This differs from the other opens of an fstat record, where an empty
    // otherOpen ends the list.
    const Op::TagDict record = {{"x0", "a"},           {"x1", ""},
                                {"x3", "c"},           {"rev0", "1"},
                                {"rev1", "2"},         {"depotFile0", "//a"},
                                {"depotFile1", "//b"}, {"depotFile2", "//c"},
                                {"name", "n"},         {"empty", ""}};
    EXPECT_EQ(Op::readNumberedTaggedValues(record, "x"), QStringList({"a", ""}));
    EXPECT_TRUE(Op::readNumberedTaggedValues(record, "y").isEmpty());

    // The first name in the list sets the number of rows: depotFile runs from 0 to 2, giving
    // three. rev2 is missing, so the third row holds an empty rev and still has both keys.
    const QList<Op::TagDict> rows = Op::readNumberedTaggedRecords(record, {"depotFile", "rev"});
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], Op::TagDict({{"depotFile", "//a"}, {"rev", "1"}}));
    EXPECT_EQ(rows[2], Op::TagDict({{"depotFile", "//c"}, {"rev", ""}}));
    // With rev in front only indexes 0 and 1 exist, so the third depotFile is left out. The order
    // of the names is thus part of the call's meaning.
    EXPECT_TRUE(Op::readNumberedTaggedRecords(record, {"rev", "depotFile"}).size() == 2);
    EXPECT_TRUE(Op::readNumberedTaggedRecords(record, {}).isEmpty());

    // The first key that is present wins even when its value is empty, so "name" is not reached
    // here.
    EXPECT_EQ(Op::firstTaggedValue(record, {"missing", "empty", "name"}), "");
    // An empty and a null QString compare equal, so only isNull can tell a key with an empty value
    // from no key at all.
    EXPECT_FALSE(Op::firstTaggedValue(record, {"missing", "empty"}).isNull());
    EXPECT_EQ(Op::firstTaggedValue(record, {"missing", "name"}), "n");
    EXPECT_TRUE(Op::firstTaggedValue(record, {"missing"}).isNull());
}

} // namespace taskfstat_test

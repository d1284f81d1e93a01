// The command tasks end to end: each runs on an Op::Connection against the
// loopback test server, seeded with a depot, spec forms and info records,
// and delivers its results on the main thread. Fstat with attribute values
// (hex under "-Oae") and digests, print to a file whose name is not ASCII,
// info's merged record, dirs, annotate, a client form out and in (the form
// error rewritten to field and line) and an unloaded stream. Oracles: the
// depot's own bytes, MD5 of the attribute from QCryptographicHash, and
// python3's listing of the printed file's name bytes.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThreadPool>

#include <memory>

#include "connectionserver_fixture.h"
#include "op/connection.h"
#include "op/task.h"
#include "taskharness_fixture.h"
#include "tests/testserver/testserver.h"

namespace taskcommandsserver_test
{

using TaskHarness::SignalRecorder;

namespace
{

const char *const scenario = R"({
  "depot": {
    "//depot/a.txt": {"text": "one\ntwo\n", "type": "utf8"},
    "//depot/img/x%40y.png": {"hex": "89504e470d0a1a0a00ff", "type": "binary",
                              "attrs": {"thumb": {"hex": "00ff10c3"}, "note": "caf\u00e9"}},
    "//depot/img/sub/z.bin": {"hex": "00", "type": "binary"}
  },
  "info": [{"serverName": "first", "clientRoot": "NULL"}, {"serverName": "second"}],
  "specs": {
    "client": {"ws1": {"Client": "ws1", "Root": "/w", "View0": "//depot/... //ws1/..."}},
    "stream": {"//s/old": {"Stream": "//s/old", "unloaded": true}}
  }
})";

// Each test gets its own server and its own connection, so a form saved in one test cannot be seen
// by another.
class TaskServerTest : public ConnectionServerTest
{
protected:
    void SetUp() override
    {
        ConnectionServerTest::SetUp();
        // The server is started before the connection takes its settings from configuration().
        startServer(scenario, false, {"--server2", "49"});
        connection = std::make_unique<Op::Connection>();
        Op::ConnectionSettings settings;
        settings.setConfiguration(configuration());
        connection->setSettings(settings);
    }
    void TearDown() override
    {
        // Tasks use the connection from pool threads, so those must have ended before it is
        // destroyed. The base class comes last, because the connection should be gone before the
        // server side is taken down.
        QThreadPool::globalInstance()->waitForDone();
        connection.reset();
        ConnectionServerTest::TearDown();
    }

    // A tagged task of the type with the arguments, made by the factory.
    std::unique_ptr<Op::Task> task(Op::OperationType type, const QStringList &args)
    {
        // The empty name is enough because no broker task is made here. Tagged output is switched
        // on for every task, as the tests compare dictionaries and not printed lines.
        std::unique_ptr<Op::Task> made(Op::Task::create(type, QString()));
        made->setTagged(true);
        made->addArgs(args);
        return made;
    }

    // Runs the task on the connection from a pool thread and waits for it.
    void run(Op::Task *task, SignalRecorder &recorder)
    {
        // The task and the connection are passed as raw pointers and stay owned by the test, so
        // both must live until the wait has ended. On a timeout the server's log is added to the
        // failure.
        TaskHarness::runOnPool(task, connection.get());
        ASSERT_TRUE(TaskHarness::waitForCondition([&] { return recorder.isDone(); }))
            << server->Log();
    }

    std::unique_ptr<Op::Connection> connection;
};

// Gathers the file records that a task reports through fstatData, which the tests read from here
// and not from the recorder. The connected lambda keeps this object's address, so a collector must
// not be copied or moved and must stay alive while its task runs.
struct FstatCollector
{
    explicit FstatCollector(Op::Task *task)
    {
        // The task is also the context object, so the lambda runs in the thread the task belongs
        // to and is disconnected when the task is destroyed.
        QObject::connect(task, &Op::Operation::fstatData, task,
                         [this](const Op::Operation &, const Op::Fstat &f) { records.append(f); });
    }
    QList<Op::Fstat> records;
};

} // namespace

TEST_F(TaskServerTest, FstatReadsAttributesInHexAndTheirDigests)
{
    const QByteArray thumb = QByteArray::fromHex("00ff10c3");
    // The digest is expected as upper-case hex, while toHex() gives lower case.
    const QString thumbDigest = QString::fromLatin1(
        QCryptographicHash::hash(thumb, QCryptographicHash::Md5).toHex().toUpper());
    struct Case
    {
        const char *name;
        QStringList args;
        QVariantHash attributes;
    };
    // With "-Oae" the values arrive as decoded bytes, so "café" is expected as the five bytes 63
    // 61 66 C3 A9. Without the "e" it is a string, and "d" adds the digest under "attrDigest-".
    // "-Od" gives the digest without the value. "-A" limits the answer to one attribute, so the
    // other one must not appear in the hash.
    const Case cases[] = {
        {"hex values decoded",
         {"-Oae", "//depot/img/..."},
         {{"attr-thumb", thumb}, {"attr-note", QString::fromUtf8("caf\u00e9").toUtf8()}}},
        {"text values and digests",
         {"-Oad", "-A", "note", "//depot/img/x%40y.png"},
         {{"attr-note", QString::fromUtf8("caf\u00e9")},
          {"attrDigest-note",
           QString::fromLatin1(QCryptographicHash::hash(QString::fromUtf8("caf\u00e9").toUtf8(),
                                                        QCryptographicHash::Md5)
                                   .toHex()
                                   .toUpper())}}},
        {"digests only",
         {"-Od", "-A", "thumb", "//depot/img/x%40y.png"},
         {{"attrDigest-thumb", thumbDigest}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        auto fstat = task(Op::OpTypes_h::OT_Fstat, c.args);
        SignalRecorder recorder(fstat.get());
        FstatCollector collector(fstat.get());
        run(fstat.get(), recorder);
        // The first case also matches z.bin, so the image is looked up by its path and not by its
        // position. The pointer stays valid because no record is added after the run.
        const Op::Fstat *image = nullptr;
        for (const Op::Fstat &f : collector.records)
            if (f.plainDepotFile == "//depot/img/x@y.png") image = &f;
        ASSERT_NE(image, nullptr) << recorder.lines.join('\n').toStdString();
        // The record keeps both forms of the path: depotFile with "%40" as the server knows it,
        // plainDepotFile with "@".
        EXPECT_EQ(image->depotFile, "//depot/img/x%40y.png");
        EXPECT_EQ(image->headType.baseType, 2);
        // The seeded hex text has 20 digits, which makes 10 bytes.
        EXPECT_EQ(image->fileSize, 10);
        EXPECT_EQ(image->attributes, c.attributes);
        EXPECT_TRUE(fstat->succeeded());
    }
}

TEST_F(TaskServerTest, PrintWritesToAFileNamedInUtf8)
{
    const QString dir = QString::fromStdString(pathOf("out"));
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString path = dir + QString::fromUtf8("/vorschau-\u00fc.png");
    // The local path is passed with its plain "ü", while the depot path keeps its "%40" escape.
    auto print = task(Op::OpTypes_h::OT_Print, {"-o", path, "//depot/img/x%40y.png"});
    SignalRecorder recorder(print.get());
    run(print.get(), recorder);
    EXPECT_TRUE(print->succeeded()) << recorder.lines.join('\n').toStdString() << server->Log();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The content holds a CR LF pair and a zero byte, so a line end translation or a cut at the
    // zero would show up here.
    EXPECT_EQ(file.readAll(), QByteArray::fromHex("89504e470d0a1a0a00ff"));
    QProcess python;
    // Passing the folder to listdir as bytes makes Python return the names as raw bytes. The two
    // bytes C3 BC prove UTF-8 on disk, which a listing through Qt would hide by decoding the name.
    python.start(QString::fromStdString(testserver::Python()),
                 {"-c", "import os,sys; print(os.listdir(sys.argv[1].encode()))", dir});
    ASSERT_TRUE(python.waitForFinished(10000));
    EXPECT_EQ(python.readAllStandardOutput().trimmed(), "[b'vorschau-\\xc3\\xbc.png']");
}

TEST_F(TaskServerTest, InfoMergesTheServersRecords)
{
    auto info = task(Op::OpTypes_h::OT_Info, {});
    SignalRecorder recorder(info.get());
    run(info.get(), recorder);
    // The server sends two info records, and the client must see one: "second" wins over "first",
    // and "NULL" arrives as "null".
    ASSERT_EQ(recorder.records.size(), 1) << recorder.lines.join('\n').toStdString();
    EXPECT_EQ(recorder.records.first(),
              Op::TagDict({{"serverName", "second"}, {"clientRoot", "null"}}));
}

TEST_F(TaskServerTest, DirsAndAnnotate)
{
    auto dirs = task(Op::OpTypes_h::OT_Dirs, {"//depot/*"});
    SignalRecorder dirsRecorder(dirs.get());
    run(dirs.get(), dirsRecorder);
    ASSERT_EQ(dirsRecorder.records.size(), 1);
    // The pattern covers one level, so neither the file a.txt nor the deeper folder img/sub may
    // appear.
    EXPECT_EQ(dirsRecorder.records.first(), Op::TagDict({{"dir", "//depot/img"}}));

    // A pattern that is not in depot syntax makes the real server path answer with the error that
    // sets the flag.
    auto outside = task(Op::OpTypes_h::OT_Dirs, {"relative/*"});
    SignalRecorder outsideRecorder(outside.get());
    run(outside.get(), outsideRecorder);
    EXPECT_EQ(outsideRecorder.messages.size(), 1);
    EXPECT_TRUE(outside->suppressErrorDialog());

    auto annotate = task(Op::OpTypes_h::OT_Annotate, {"//depot/a.txt"});
    SignalRecorder annotateRecorder(annotate.get());
    run(annotate.get(), annotateRecorder);
    // Three records for a file of two lines: the first describes the file and carries its type,
    // the next two hold "one\n" and "two\n". The line end stays part of the data.
    ASSERT_EQ(annotateRecorder.records.size(), 3);
    EXPECT_EQ(annotateRecorder.records[0].value("type"), "utf8");
    EXPECT_EQ(annotateRecorder.records[2].value("data"), "two\n");
}

TEST_F(TaskServerTest, ClientFormOutAndInWithItsErrorRewritten)
{
    auto out = task(Op::OpTypes_h::OT_Client, {"-o", "ws1"});
    SignalRecorder outRecorder(out.get());
    run(out.get(), outRecorder);
    ASSERT_EQ(outRecorder.records.size(), 1);
    // IsUnloaded is not in the seeded form. The task adds it, with "0" for a form that is not
    // unloaded.
    EXPECT_EQ(outRecorder.records.first(), Op::TagDict({{"Client", "ws1"},
                                                        {"Root", "/w"},
                                                        {"View0", "//depot/... //ws1/..."},
                                                        {"IsUnloaded", "0"}}));

    auto in = task(Op::OpTypes_h::OT_Client, {"-i"});
    // The form reaches the server through this variable instead of standard input. All its fields
    // are valid except the last, so the error can only be about "Bogus".
    in->setVariable("inputForm", "Client:\tws2\nRoot:\t/w2\nView:\n\t//depot/... //ws2/...\n"
                                 "Bogus:\tx\n");
    SignalRecorder inRecorder(in.get());
    run(in.get(), inRecorder);
    ASSERT_EQ(inRecorder.messages.size(), 1) << server->Log();
    const QString text = inRecorder.messages.first().text();
    EXPECT_TRUE(text.contains("Unknown field name 'Bogus'.")) << text.toStdString();
    // The message names the line inside the field, counted from 0, and not the line in the whole
    // form. The last check makes sure that the server's own wording with the form line is gone.
    EXPECT_TRUE(text.contains("Error at line 0 of field 'Bogus' in client specification."))
        << text.toStdString();
    EXPECT_FALSE(text.contains("Error detected at line"));

    // The same form without the unknown field is accepted, which shows that the failure above came
    // from that field and not from the way the form is passed.
    auto good = task(Op::OpTypes_h::OT_Client, {"-i"});
    good->setVariable("inputForm", "Client:\tws2\nRoot:\t/w2\n");
    SignalRecorder goodRecorder(good.get());
    run(good.get(), goodRecorder);
    EXPECT_TRUE(good->succeeded());
    // A successful save is also reported as a message, so a single message does not by itself mean
    // an error.
    ASSERT_EQ(goodRecorder.messages.size(), 1);
    EXPECT_TRUE(goodRecorder.messages.first().text().contains("Client ws2 saved."));
}

TEST_F(TaskServerTest, AnUnloadedStreamArrivesAsARecord)
{
    auto stream = task(Op::OpTypes_h::OT_Stream, {"-o", "//s/old"});
    SignalRecorder recorder(stream.get());
    run(stream.get(), recorder);
    // An unloaded stream must come as a plain record and not as an error. The "unloaded" mark of
    // the seed is delivered as IsUnloaded "1".
    EXPECT_TRUE(recorder.messages.isEmpty());
    ASSERT_EQ(recorder.records.size(), 1);
    EXPECT_EQ(recorder.records.first(), Op::TagDict({{"Stream", "//s/old"}, {"IsUnloaded", "1"}}));
    EXPECT_TRUE(stream->succeeded());
}

} // namespace taskcommandsserver_test

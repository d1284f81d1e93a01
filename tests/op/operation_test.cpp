// The operation object: the preview rule, the command line with its
// suppressed form, hex arguments (oracle: xxd -p -u over random fixture
// files), the login rule, ignored error codes, properties and the
// connection of receivers' slots by name.

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <memory>

#include "op/commandgroup.h"
#include "op/commandgroupscope.h"
#include "op/operation.h"
#include "op/task.h"
#include "support/msgcatalog.h"

namespace operation_test
{

namespace
{

using Op::OperationType;
namespace T = Op::OpTypes_h;

std::unique_ptr<Op::Operation> make(OperationType type)
{
    return std::unique_ptr<Op::Operation>(Op::Task::create(type, QString()));
}

// A task whose command word is given, as the broker's is.
class WordTask : public Op::Task
{
public:
    explicit WordTask(const QString &word) : Task(T::OT_Broker, nullptr), word(word) {}
    QString command() const override { return word; }

private:
    QString word;
};

} // namespace

TEST(Operation, PreviewRule)
{
    static const struct
    {
        const char *name;
        OperationType type;
        QStringList args;
        bool preview;
    } cases[] = {
        {"obliterate starts as preview", T::OT_Obliterate, {}, true},
        {"-y makes obliterate real", T::OT_Obliterate, {"-y"}, false},
        {"-n on obliterate changes nothing", T::OT_Obliterate, {"-n"}, true},
        {"-n after -y on obliterate", T::OT_Obliterate, {"-y", "-n"}, false},
        {"sync starts real", T::OT_Sync, {}, false},
        {"-n makes sync a preview", T::OT_Sync, {"-n"}, true},
        {"-y does not clear it", T::OT_Sync, {"-n", "-y"}, true},
        {"comparison is exact", T::OT_Sync, {"-N", "-n ", "--n"}, false},
        {"a later -n still counts", T::OT_Integrate, {"//depot/...", "-n"}, true},
    };
    for (const auto &c : cases)
    {
        auto one = make(c.type);
        for (const QString &arg : c.args)
            one->addArg(arg);
        EXPECT_EQ(one->isPreview(), c.preview) << c.name;
        auto many = make(c.type);
        many->addArgs(c.args);
        EXPECT_EQ(many->isPreview(), c.preview) << c.name << " (addArgs)";
        EXPECT_EQ(many->args(), c.args) << c.name;
    }
}

TEST(Operation, CommandLine)
{
    const QString longPath = QStringLiteral("//depot/") + QString(70, 'x');
    static const struct
    {
        const char *name;
        bool suppress;
        QStringList args;
        const char *expected;
    } cases[] = {
        {"plain, no arguments", false, {}, "zv sync"},
        {"plain, arguments joined",
         false,
         {"-n", "-f", "//depot/a b"},
         "zv sync -n -f //depot/a b"},
        {"suppressed, flags shown", true, {"-n", "-f", "//depot/a"}, "zv sync -n -f {1 item(s)}"},
        {"suppressed, no arguments", true, {}, "zv sync {0 item(s)}"},
        {"suppressed, all flags", true, {"-n", "-q"}, "zv sync -n -q {0 item(s)}"},
        {"six characters still shown", true, {"-abcde", "-n"}, "zv sync -abcde -n {0 item(s)}"},
        {"seven characters hide all", true, {"-abcdefg", "-n"}, "zv sync {2 item(s)}"},
        {"scan ends at the first non-flag", true, {"-n", "a", "-f"}, "zv sync -n {2 item(s)}"},
        {"an empty argument ends it", true, {"", "-f"}, "zv sync {2 item(s)}"},
    };
    for (const auto &c : cases)
    {
        auto op = make(T::OT_Sync);
        op->addArgs(c.args);
        op->setSuppressArgumentsInLog(c.suppress);
        EXPECT_EQ(op->commandLine(), QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(op->property("commandLine").toString(), op->commandLine()) << c.name;
    }
}

TEST(Operation, SuppressedCommandLineStaysUnderEightyCharacters)
{
    // Ten six-character flags: each shown one must keep the line under 80.
    auto op = make(T::OT_Sync);
    QStringList flags;
    for (int i = 0; i < 20; ++i)
        flags << QStringLiteral("-abc%1").arg(i % 10, 2, 10, QLatin1Char('0'));
    op->addArgs(flags);
    op->setSuppressArgumentsInLog(true);
    const QString line = op->commandLine();
    const QString shown = line.left(line.indexOf(QStringLiteral(" {")));
    EXPECT_LT(shown.size(), 80);
    EXPECT_GE(shown.size() + 7, 80) << "as many as fit";
    const int shownCount = shown.count(' ') - 1;
    EXPECT_TRUE(line.endsWith(QStringLiteral(" {%1 item(s)}").arg(20 - shownCount)))
        << qPrintable(line);
}

TEST(Operation, HexArgumentMatchesXxd)
{
    auto small = make(T::OT_Attribute);
    const char bytes[] = {'\x00', '\xab', '\x10'};
    small->addHexArg(bytes, 3);
    small->addHexArg(bytes, 0);
    EXPECT_EQ(small->args(), (QStringList{"00AB10", ""}));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QRandomGenerator random(20240611);
    for (int size : {1, 2, 255, 256, 4099, 65536})
    {
        QByteArray data(size, Qt::Uninitialized);
        for (char &byte : data)
            byte = char(random.bounded(256));
        const QString path = dir.filePath(QStringLiteral("fixture-%1.bin").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();

        QProcess xxd;
        xxd.start(QStringLiteral("xxd"), {"-p", "-u", "-c", "100000", path});
        ASSERT_TRUE(xxd.waitForFinished(30000));
        ASSERT_EQ(xxd.exitCode(), 0);
        const QString expected = QString::fromLatin1(xxd.readAllStandardOutput()).trimmed();

        auto op = make(T::OT_Attribute);
        op->addArgs({"-e", "-v"});
        op->addHexArg(data.constData(), int(data.size()));
        ASSERT_EQ(op->args().size(), 3);
        EXPECT_EQ(op->args().last(), expected) << size << " bytes";
    }
}

TEST(Operation, RequiresLoginByCommandWord)
{
    for (int type = 0; type < Op::operationTypeCount; ++type)
    {
        auto op = make(static_cast<OperationType>(type));
        if (!op) continue;
        const bool loginFree = type == T::OT_Info || type == T::OT_Users;
        EXPECT_EQ(op->requiresLogin(), !loginFree)
            << Op::operationTypeName(op->type()).toStdString();
    }
    // The word that actually runs decides, not the type.
    EXPECT_FALSE(WordTask(QStringLiteral("info")).requiresLogin());
    EXPECT_FALSE(WordTask(QStringLiteral("users")).requiresLogin());
    EXPECT_TRUE(WordTask(QStringLiteral("Info")).requiresLogin());
    EXPECT_TRUE(WordTask(QStringLiteral("counters")).requiresLogin());
    EXPECT_EQ(WordTask(QStringLiteral("counters")).commandLine(), "zv counters");
}

TEST(Operation, IgnoredErrorCodes)
{
    using Setter = void (Op::Operation::*)(int);
    static const struct
    {
        const char *name;
        const ErrorId &id;
        Setter setLimit;
    } cases[] = {
        {"maxResults", MsgDb::RequestTooLargeOverSee, &Op::Operation::setMaxResults},
        {"maxScanRows", MsgDb::TooManyRowsScannedOver, &Op::Operation::setMaxScanRows},
        {"maxLockTime", MsgDm::OperationTookTooLongOver, &Op::Operation::setMaxLockTime},
        {"maxOpenFiles", MsgDm::OpeningTooManyFilesOver, &Op::Operation::setMaxOpenFiles},
    };
    for (const auto &c : cases)
    {
        auto op = make(T::OT_Fstat);
        EXPECT_FALSE(op->isIgnoredErrorCode(c.id.code)) << c.name << " not set";
        (op.get()->*c.setLimit)(1000);
        EXPECT_TRUE(op->isIgnoredErrorCode(c.id.code)) << c.name << " set";
        (op.get()->*c.setLimit)(0);
        EXPECT_TRUE(op->isIgnoredErrorCode(c.id.code)) << c.name << " set to 0";
        (op.get()->*c.setLimit)(-1);
        EXPECT_FALSE(op->isIgnoredErrorCode(c.id.code)) << c.name << " back to not set";
        // Only its own limit makes a limit error ignored.
        for (const auto &other : cases)
            if (&other != &c)
            {
                (op.get()->*other.setLimit)(5);
                EXPECT_FALSE(op->isIgnoredErrorCode(c.id.code)) << c.name << " by " << other.name;
            }
    }

    auto op = make(T::OT_Sync);
    op->addIgnoredErrorCode(MsgDm::OperationTookTooLongOver.code);
    op->addIgnoredErrorCode(MsgDm::OperationTookTooLongOver.code);
    EXPECT_TRUE(op->isIgnoredErrorCode(MsgDm::OperationTookTooLongOver.code));
    EXPECT_FALSE(op->isIgnoredErrorCode(MsgDb::RequestTooLargeOverSee.code));
    EXPECT_FALSE(op->isIgnoredGeneric(MsgDb::RequestTooLargeOverSee.code));
}

TEST(Operation, InitialValuesAndProperties)
{
    auto op = make(T::OT_Counter);
    EXPECT_EQ(op->type(), T::OT_Counter);
    EXPECT_EQ(op->command(), "counter");
    EXPECT_EQ(op->parent(), nullptr);
    EXPECT_FALSE(op->isTagged());
    EXPECT_EQ(op->maxLockTime(), -1);
    EXPECT_EQ(op->maxResults(), -1);
    EXPECT_EQ(op->maxScanRows(), -1);
    EXPECT_EQ(op->maxOpenFiles(), -1);
    EXPECT_EQ(op->serverTimeZoneOffset(), 0);
    EXPECT_TRUE(op->succeeded());
    EXPECT_TRUE(op->resultMessage().isEmpty());
    EXPECT_TRUE(op->variable("password").isEmpty());
    op->setVariable("password", "secret");
    op->setVariable("password", "other");
    EXPECT_EQ(op->variable("password"), "other");

    // Every writable property goes through its setter.
    static const struct
    {
        const char *name;
        QVariant value;
    } writes[] = {
        {"tagged", true},
        {"maxLockTime", 30},
        {"maxResults", 1000},
        {"maxScanRows", 50000},
        {"maxOpenFiles", 12},
        {"logInfo", true},
        {"suppressArgumentsInLog", true},
        {"suppressErrorDialog", true},
        {"dropConnectionAfter", true},
    };
    for (const auto &w : writes)
    {
        EXPECT_TRUE(op->setProperty(w.name, w.value)) << w.name;
        EXPECT_EQ(op->property(w.name), w.value) << w.name;
    }
    EXPECT_TRUE(op->isTagged());
    EXPECT_EQ(op->maxResults(), 1000);
    EXPECT_TRUE(op->dropConnectionAfter());
    EXPECT_FALSE(op->setProperty("type", QVariant::fromValue(T::OT_Sync)));
    EXPECT_EQ(op->property("type").value<OperationType>(), T::OT_Counter);
    EXPECT_EQ(op->property("command").toString(), "counter");
    op->addArg("-f");
    EXPECT_EQ(op->property("args").toStringList(), QStringList{"-f"});
}

TEST(Operation, StartsInTheCurrentCommandGroup)
{
    auto group =
        std::make_shared<Op::CommandGroup>(Op::CommandGroupID::Submit, QUuid::createUuid());
    group->setOpen(true);
    {
        Op::CommandGroupScope scope{Op::CommandGroupRef(group)};
        auto op = make(T::OT_Submit);
        EXPECT_EQ(op->commandGroup().data(), group.get());
        const QVariant property = op->property("commandGroup");
        EXPECT_EQ(property.value<Op::CommandGroupRef>().data(), group.get());
        EXPECT_TRUE(op->setProperty("commandGroup", QVariant::fromValue(Op::CommandGroupRef())));
        EXPECT_TRUE(op->commandGroup().isNull());
    }
    EXPECT_TRUE(make(T::OT_Submit)->commandGroup().isNull());
    EXPECT_TRUE(group->references().isEmpty());
}

namespace
{

// Receivers with slots of the names connectOperationSlots looks for.
class TaggedOnlyReceiver : public QObject
{
    Q_OBJECT

public:
    int tagged = 0;

public slots:
    void processTaggedData(const Op::Operation &, const Op::TagDict &data)
    {
        tagged += data.size();
    }
};

class FullReceiver : public QObject
{
    Q_OBJECT

public:
    QStringList calls;

public slots:
    void fstatStart(const Op::Operation &) { calls << "start"; }
    void fstatMessage(const Op::Operation &, const Op::Message &) { calls << "message"; }
    void fstatText(const Op::Operation &, const QString &) { calls << "text"; }
    void fstatBinary(const Op::Operation &, const QByteArray &) { calls << "binary"; }
    void fstatTaggedData(const Op::Operation &, const Op::TagDict &) { calls << "taggedData"; }
    void fstatFstatData(const Op::Operation &, const Op::Fstat &) { calls << "fstatData"; }
    void fstatDone(const Op::Operation &) { calls << "done"; }
    void fstatProgress(const Op::Operation &, int current, int total)
    {
        calls << QStringLiteral("progress %1/%2").arg(current).arg(total);
    }
    void fstatFinished(const Op::Operation &) { calls << "finished"; }
    // Wrong signature: never connected.
    void fstatText(const Op::Operation &, const QString &, int) { calls << "wrong"; }
    // Unprefixed names, for the null prefix.
    void done(const Op::Operation &) { calls << "plain done"; }
};

// Emits the operation's signals as the task does.
class EmittingTask : public Op::Task
{
public:
    EmittingTask() : Task(Op::OpTypes_h::OT_Fstat, nullptr) {}
    int receiverCount(const char *signal) const { return receivers(signal); }
    void emitAll()
    {
        emit start(*this);
        emit message(*this, Op::Message());
        emit text(*this, QStringLiteral("t"));
        emit binary(*this, QByteArray("b"));
        emit taggedData(*this, Op::TagDict{{"a", "1"}, {"b", "2"}});
        emit fstatData(*this, Op::Fstat());
        emit progress(*this, 3, 4);
        emit done(*this);
        emit finished(*this);
    }
};

} // namespace

TEST(ConnectOperationSlots, OnlyExistingSignaturesAreConnected)
{
    EmittingTask op;
    TaggedOnlyReceiver tagged;
    Op::connectOperationSlots(&op, &tagged, "process");
    EXPECT_EQ(op.receiverCount(SIGNAL(taggedData(Op::Operation, Op::TagDict))), 1);
    EXPECT_EQ(op.receiverCount(SIGNAL(start(Op::Operation))), 0);
    op.emitAll();
    EXPECT_EQ(tagged.tagged, 2);
}

TEST(ConnectOperationSlots, EightSignalsWithPrefixNeverFinished)
{
    EmittingTask op;
    FullReceiver receiver;
    Op::connectOperationSlots(&op, &receiver, "fstat");
    op.emitAll();
    EXPECT_EQ(receiver.calls, (QStringList{"start", "message", "text", "binary", "taggedData",
                                           "fstatData", "progress 3/4", "done"}));
}

TEST(ConnectOperationSlots, NullPrefixUsesTheSignalName)
{
    EmittingTask op;
    FullReceiver receiver;
    Op::connectOperationSlots(&op, &receiver, nullptr);
    op.emitAll();
    EXPECT_EQ(receiver.calls, QStringList{"plain done"});

    EmittingTask other;
    FullReceiver none;
    Op::connectOperationSlots(&other, &none, "nothing");
    other.emitAll();
    EXPECT_TRUE(none.calls.isEmpty());
}

} // namespace operation_test

#include "operation_test.moc"

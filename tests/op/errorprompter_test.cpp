// Tests of the error prompter interface (its default answers and its
// meta-object), of the recording prompter the scheduler suites use, and of
// the log item record.

#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaType>
#include <QVariant>

#include "op/errorprompter.h"
#include "op/logdesc.h"
#include "recordingprompter_fixture.h"

namespace errorprompter_test
{

namespace
{

// A host that implements only what the interface leaves to hosts.
class MinimalPrompter : public Op::ErrorPrompter
{
public:
    // The overrides let the class be instantiated. DefaultAnswers calls none of them, so their
    // return values do not affect its result.
    Result promptPassword(const Op::Configuration &, const Op::Message &, const QString &,
                          bool) override
    {
        return Proceed;
    }
    Result promptOldAndNewPassword(const Op::Configuration &, const Op::Message &) override
    {
        return Proceed;
    }
    Result promptMFAuth(const Op::Configuration &, const Op::Message &) override { return Proceed; }
    QString password() override { return QStringLiteral("pw"); }
    QString oldPassword() override { return QStringLiteral("old"); }
    Result promptFingerprint(const Op::Configuration &, const Op::Message &) override
    {
        return Cancel;
    }
};

// Builds a message from a framework error with the text as its argument. Formatting adds a line
// end, so "d" reads back as "d\n", as the recording test checks.
Op::Message failure(const char *text)
{
    Error e;
    e.Set(MsgFramework::Msg2) << text;
    return Op::Message(e, true);
}

} // namespace

// The defaults differ by question: a failed connection is cancelled, while a reconnect goes ahead.
// A URL login is not retried, and an unhandled error answers true even with a null first argument.
TEST(ErrorPrompterTest, DefaultAnswers)
{
    MinimalPrompter prompter;
    const Op::Configuration config;
    EXPECT_EQ(prompter.promptConnection(config, failure("down")), Op::ErrorPrompter::Cancel);
    EXPECT_EQ(prompter.promptReconnect(), Op::ErrorPrompter::Proceed);
    EXPECT_FALSE(prompter.promptUrlAuthRetry(config));
    EXPECT_TRUE(prompter.promptUnhandledError(nullptr, failure("unhandled")));
    // There is no result to compare; the call only has to work on a host that does not override
    // it.
    prompter.showWarning(QStringLiteral("title"), QStringLiteral("text"));
    // The numbers are pinned because the table in the recording test compares answers as integers.
    EXPECT_EQ(int(Op::ErrorPrompter::Proceed), 0);
    EXPECT_EQ(int(Op::ErrorPrompter::Cancel), 1);
}

// The counts of a meta-object include what it inherits, so being equal to QObject's means the
// interface adds no signal, slot, property or enum. Adding one, even a signal, breaks this test.
TEST(ErrorPrompterTest, MetaObjectDeclaresNothingOfItsOwn)
{
    const QMetaObject &meta = Op::ErrorPrompter::staticMetaObject;
    EXPECT_STREQ(meta.className(), "Op::ErrorPrompter");
    EXPECT_EQ(meta.superClass(), &QObject::staticMetaObject);
    EXPECT_EQ(meta.methodCount(), QObject::staticMetaObject.methodCount());
    EXPECT_EQ(meta.propertyCount(), QObject::staticMetaObject.propertyCount());
    EXPECT_EQ(meta.enumeratorCount(), QObject::staticMetaObject.enumeratorCount());
}

// Answers are queued by method name and used up in order, and a method with nothing queued falls
// back to its default. Here promptConnection has two Proceed answers for three calls, so the
// results are 0, 0 and then Cancel, which is 1.
TEST(RecordingPrompterTest, ScriptedAnswersInOrderThenDefaults)
{
    RecordingPrompter prompter;
    prompter.script(QStringLiteral("promptConnection"), Op::ErrorPrompter::Proceed);
    prompter.script(QStringLiteral("promptConnection"), Op::ErrorPrompter::Proceed);
    // For the yes-or-no questions the scripted value is the opposite of the default, so the table
    // can tell a used script from the fallback.
    prompter.script(QStringLiteral("promptUrlAuthRetry"), true);
    prompter.script(QStringLiteral("promptUnhandledError"), false);
    prompter.setPasswords(QStringLiteral("new"), QStringLiteral("old"));

    Op::Configuration config;
    config.setPort(QStringLiteral("host:1666"));
    // The rows share one prompter and depend on their order: each call uses up an answer and adds
    // to the record checked below. In the expected column, 1 means Cancel for prompts that return
    // a Result, but true for those that return a bool.
    struct Case
    {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing; the prompter and
        // the configuration come in as arguments.
        int (*call)(RecordingPrompter &, const Op::Configuration &);
        int expected;
    } cases[] = {
        {"connection, first scripted",
         [](RecordingPrompter &p, const Op::Configuration &c)
         { return int(p.promptConnection(c, failure("a"))); },
         0},
        {"connection, second scripted",
         [](RecordingPrompter &p, const Op::Configuration &c)
         { return int(p.promptConnection(c, failure("b"))); },
         0},
        {"connection, default",
         [](RecordingPrompter &p, const Op::Configuration &c)
         { return int(p.promptConnection(c, failure("c"))); },
         1},
        {"password prompt unscripted",
         [](RecordingPrompter &p, const Op::Configuration &c)
         { return int(p.promptPassword(c, failure("d"), QStringLiteral("upstream"), true)); },
         1},
        {"fingerprint unscripted",
         [](RecordingPrompter &p, const Op::Configuration &c)
         { return int(p.promptFingerprint(c, failure("e"))); },
         1},
        {"url retry scripted",
         [](RecordingPrompter &p, const Op::Configuration &c)
         { return int(p.promptUrlAuthRetry(c)); },
         1},
        {"url retry default",
         [](RecordingPrompter &p, const Op::Configuration &c)
         { return int(p.promptUrlAuthRetry(c)); },
         0},
        {"unhandled scripted",
         [](RecordingPrompter &p, const Op::Configuration &)
         { return int(p.promptUnhandledError(nullptr, failure("f"))); },
         0},
        {"unhandled default",
         [](RecordingPrompter &p, const Op::Configuration &)
         { return int(p.promptUnhandledError(nullptr, failure("g"))); },
         1},
        {"reconnect default",
         [](RecordingPrompter &p, const Op::Configuration &) { return int(p.promptReconnect()); },
         0},
    };
    // Connected before the first call, so that the number of signals can be compared with the
    // number of recorded calls.
    int signalled = 0;
    QObject::connect(&prompter, &RecordingPrompter::called, [&signalled] { ++signalled; });
    for (const Case &c : cases)
        EXPECT_EQ(c.call(prompter, config), c.expected) << c.name;
    // Reading a password is recorded as a call too, as is the warning. Together with the ten table
    // rows this makes thirteen entries.
    EXPECT_EQ(prompter.password(), QStringLiteral("new"));
    EXPECT_EQ(prompter.oldPassword(), QStringLiteral("old"));
    prompter.showWarning(QStringLiteral("Journal rotate warning"), QStringLiteral("rotated"));

    EXPECT_EQ(prompter.callNames(),
              QStringList({"promptConnection", "promptConnection", "promptConnection",
                           "promptPassword", "promptFingerprint", "promptUrlAuthRetry",
                           "promptUrlAuthRetry", "promptUnhandledError", "promptUnhandledError",
                           "promptReconnect", "password", "oldPassword", "showWarning"}));
    EXPECT_EQ(signalled, prompter.calls().size());
    // Counts calls, not scripted answers, so the third one, answered by default, is included.
    EXPECT_EQ(prompter.count(QStringLiteral("promptConnection")), 3);

    // Index 3 is the password prompt, since the three connection prompts fill 0 to 2. It is the
    // row that passes a remote name and a true flag, so each recorded field has a value to check.
    const RecordingPrompter::Call &password = prompter.calls().at(3);
    EXPECT_EQ(password.configuration.port(), QStringLiteral("host:1666"));
    EXPECT_EQ(password.message.text(), QStringLiteral("d\n"));
    EXPECT_EQ(password.remote, QStringLiteral("upstream"));
    EXPECT_TRUE(password.flag);
    EXPECT_EQ(prompter.calls().last().title, QStringLiteral("Journal rotate warning"));
    EXPECT_EQ(prompter.calls().last().text, QStringLiteral("rotated"));

    prompter.clear();
    EXPECT_TRUE(prompter.calls().isEmpty());
}

// Covers the record's plain fields, its type registration and its passage through a QVariant.
TEST(LogDescTest, ConstructorAndRegisteredTypes)
{
    // The origin is a bare pointer, so the object is declared first and outlives the item.
    QObject origin;
    const Op::LogDesc item(Op::LogDesc::Warning, QStringLiteral("a warning"), &origin);
    EXPECT_EQ(item.type, Op::LogDesc::Warning);
    // The numeric values are pinned, so inserting or moving an enum value ahead of these two fails
    // here.
    EXPECT_EQ(int(Op::LogDesc::Warning), 3);
    EXPECT_EQ(int(Op::LogDesc::Error), 4);
    EXPECT_EQ(item.text, QStringLiteral("a warning"));
    EXPECT_EQ(item.origin, &origin);
    EXPECT_TRUE(item.extras.isEmpty());

    // Looking up a type by name finds it only if it is registered under exactly that name. Calls
    // that name their argument types, such as a queued call to a slot, depend on this.
    EXPECT_EQ(QMetaType::fromName("Op::LogDesc"), QMetaType::fromType<Op::LogDesc>());
    EXPECT_EQ(QMetaType::fromName("Op::LogDesc::Type"), QMetaType::fromType<Op::LogDesc::Type>());
    // The variant holds a copy of the item. The text survives the trip, and the origin still
    // points to the same object, which is not copied.
    const QVariant carried = QVariant::fromValue(item);
    EXPECT_EQ(carried.value<Op::LogDesc>().text, QStringLiteral("a warning"));
    EXPECT_EQ(carried.value<Op::LogDesc>().origin, &origin);
}

} // namespace errorprompter_test

// The operation object (operation.h), and the start-up registrations of the
// operations, their types, the task factory and the command groups.

#include "op/operation.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QMetaMethod>
#include <QMutex>
#include <QPair>
#include <QTextStream>

#include "client/clientfile.h"
#include "coreutil/debuglog.h"
#include "net/rpctransport.h"
#include "op/opfstat.h"
#include "op/registration_p.h"
#include "op/task.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"
#include "support/strutil.h"

namespace Op
{

namespace
{

// Obtained once; registration makes it exist from start-up.
DebugLog::Category *operationTaskLog()
{
    static DebugLog::Category *const category = DebugLog::Category::get("Op.Task");
    return category;
}

bool isShownInSuppressedLine(const QString &line, const QString &arg)
{
    return arg.startsWith(QLatin1Char('-')) && arg.size() <= 6 && line.size() + 1 + arg.size() < 80;
}

} // namespace

Operation::Operation(OperationType type)
    : QObject(nullptr),
      CommandGroupAware(CommandGroupAware::currentCommandGroup(CommandGroupRef())),
      operationType(type), commandWord(operationTypeName(type)),
      preview(type == OpTypes_h::OT_Obliterate)
{
}

Operation::~Operation()
{
    if (operationTaskLog()->isEnabled(4))
        DebugLog::write(4, "Op.Task", QStringLiteral("Destruct OpOperation: ") + command());
}

QString Operation::command() const
{
    return commandWord;
}

bool Operation::succeeded() const
{
    return true;
}

void Operation::addArg(const QString &arg)
{
    arguments.append(arg);
    if (operationType == OpTypes_h::OT_Obliterate)
    {
        if (arg == QLatin1String("-y")) preview = false;
    }
    else if (arg == QLatin1String("-n"))
    {
        preview = true;
    }
}

void Operation::addArgs(const QStringList &args)
{
    for (const QString &arg : args)
        addArg(arg);
}

void Operation::addHexArg(const char *bytes, int length)
{
    StrBuf hex;
    if (length > 0) StrUtil::HexEncode(bytes, length, hex);
    addArg(QString::fromLatin1(hex.Text(), hex.Length()));
}

QString Operation::commandLine() const
{
    QString line = QStringLiteral("zv ") + command();
    if (!suppressArguments)
    {
        if (!arguments.isEmpty()) line += QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return line;
    }
    int shown = 0;
    for (const QString &arg : arguments)
    {
        if (!isShownInSuppressedLine(line, arg)) break;
        line += QLatin1Char(' ') + arg;
        ++shown;
    }
    return line + tr(" {%n item(s)}", nullptr, int(arguments.size()) - shown);
}

QString Operation::logCommandLine() const
{
    // A suppressed line shows no values at all.
    if (suppressArguments) return commandLine();
    QString line = QStringLiteral("zv ") + command();
    for (const QString &arg : arguments)
        line += QLatin1Char(' ') + DebugLog::shortenedArgument(arg);
    return line;
}

bool Operation::requiresLogin() const
{
    const QString word = command();
    return word != QLatin1String("info") && word != QLatin1String("users");
}

void Operation::boundAnswerBytes(qint64 bytes)
{
    answerBytes =
        bytes < 0 ? -1
                  : bytes + bytes / 8 + answerFramingBytes + qint64(RpcTransport::FileDataLimit());
}

bool Operation::isReceivedFileTooLarge(const Op::Message &msg)
{
    return msg.isId(ClientReceivedFileTooLarge);
}

bool Operation::isIgnoredErrorCode(int code) const
{
    if (ignoredErrorCodes.contains(code)) return true;
    // An operation that asks for a limit expects to hit it.
    return (code == MsgDb::RequestTooLargeOverSee.code && resultsLimit != -1) ||
           (code == MsgDb::TooManyRowsScannedOver.code && scanRowsLimit != -1) ||
           (code == MsgDm::OperationTookTooLongOver.code && lockTimeLimit != -1) ||
           (code == MsgDm::OpeningTooManyFilesOver.code && openFilesLimit != -1) ||
           (code == ClientReceivedFileTooLarge.code && receivedFileLimit > 0);
}

namespace
{

struct SlotPair
{
    QMetaMethod signal;
    QMetaMethod slot;
};

// The signals of Operation and the receiver class's slots they go to.
QList<SlotPair> operationSlotPairs(const QMetaObject *receiverMeta, const char *prefix)
{
    static const char *const signalNames[] = {"start",      "message",   "text", "binary",
                                              "taggedData", "fstatData", "done", "progress"};
    QList<SlotPair> pairs;
    for (const char *name : signalNames)
    {
        // Every signal of that name has one signature, declared in the base.
        const QMetaObject &base = Operation::staticMetaObject;
        QMetaMethod signal;
        for (int i = base.methodOffset(); i < base.methodCount(); ++i)
        {
            const QMetaMethod method = base.method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == name)
            {
                signal = method;
                break;
            }
        }
        if (!signal.isValid()) continue;

        QByteArray slotName(name);
        if (prefix) slotName = prefix + slotName.left(1).toUpper() + slotName.mid(1);
        const QByteArray signature = slotName + '(' + signal.parameterTypes().join(',') + ')';
        const int slotIndex =
            receiverMeta->indexOfSlot(QMetaObject::normalizedSignature(signature.constData()));
        if (slotIndex < 0) continue;
        pairs.append(SlotPair{signal, receiverMeta->method(slotIndex)});
    }
    return pairs;
}

} // namespace

void connectOperationSlots(const Operation *op, const QObject *receiver, const char *prefix)
{
    // The look-up by name is the same for every receiver of one class and
    // prefix, and costs far more than the connections it finds: it is done
    // once for each, and agents that connect one operation each (one per
    // file) only connect.
    static QMutex lock;
    static QHash<QPair<const QMetaObject *, QByteArray>, QList<SlotPair>> known;
    const QMetaObject *receiverMeta = receiver->metaObject();
    // A null prefix (the signal's own name) is not the empty one.
    const QByteArray key = prefix ? QByteArray("+") + prefix : QByteArray("-");
    QList<SlotPair> pairs;
    {
        QMutexLocker locked(&lock);
        auto it = known.constFind({receiverMeta, key});
        if (it == known.constEnd())
            it = known.insert({receiverMeta, key}, operationSlotPairs(receiverMeta, prefix));
        pairs = it.value();
    }
    for (const SlotPair &pair : pairs)
        QObject::connect(op, pair.signal, receiver, pair.slot, Qt::AutoConnection);
}

void registerOperationTypes()
{
    operationTaskLog();
    qRegisterMetaType<OpTypes_h::OperationType>("Op::OperationType");
    qRegisterMetaType<OpFstat_h::FileOpenAction>("Op::OpFstat_h::FileOpenAction");
    qRegisterMetaType<OpFstat_h::FileDisposition>("Op::OpFstat_h::FileDisposition");
    qRegisterMetaType<CommandGroupRef>("Op::CommandGroupRef");
    qRegisterMetaType<TagDict>("Op::TagDict");
    qRegisterMetaType<Fstat>("Op::Fstat");
    qRegisterMetaType<Task *>("Op::Task*");
    // Filled here, on the main thread before any pool thread runs, because
    // the table fills itself without a lock on its first look-up and fstat
    // results are read on pool threads.
    fileOpenActionFromString(QString());
}

} // namespace Op

#include "moc_operation.cpp"

// The print-to-file agent (see printtofileagent.h).

#include "obj/printtofileagent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>

#include "coreutil/debuglog.h"
#include "coreutil/escapedpath.h"
#include "coreutil/pathutil.h"
#include "coreutil/tempfile.h"
#include "op/context.h"
#include "op/operation.h"
#include "support/error.h"
#include "support/msgcatalog.h"

namespace Obj
{

namespace
{

// The file kind of the unique temporary names.
constexpr int printFileKind = 4;

// The key of the mirror folder's digest. It only makes the folder's name
// stable from run to run; it protects nothing and is no secret.
const QByteArray mirrorDigestKey = QByteArrayLiteral("Mirror");

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The extension of the file part (after its last ".", up to a "#"), with
// nothing but ASCII letters and digits kept: the name is a server's, and a
// separator or ".." in it must not steer the file elsewhere.
QString safeExtension(const QString &plain)
{
    const qsizetype dot = extensionDotIndex(plain, u'/');
    if (dot < 0) return QString();
    const qsizetype hash = plain.lastIndexOf(u'#');
    const QString raw = hash > dot ? plain.mid(dot + 1, hash - dot - 1) : plain.mid(dot + 1);
    QString kept;
    for (QChar c : raw)
        if (isAsciiLetterOrDigit(c)) kept.append(c);
    return kept;
}

bool isInsideStore(const QString &path)
{
    const QString store = QDir::cleanPath(QDir::fromNativeSeparators(TempFile::tempDirectory()));
    if (store.isEmpty()) return false;
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    return cleaned.startsWith(store + u'/') && cleaned.size() > store.size() + 1;
}

Op::Message refusalMessage(const QString &file)
{
    Error e;
    const QString text =
        QStringLiteral("Print of %1 refused: its local file would lie outside the temporary "
                       "file area.")
            .arg(file);
    e.Set(MsgFramework::Msg2) << text.toUtf8().constData();
    return Op::Message(e, true);
}

// The temporary folder refused its private folder: the system's reason, and
// its code for the owner to tell this machine's failure from a server's.
Op::Message storeFailureMessage(int code)
{
    Error e;
    e.SetSysError("mkdir", TempFile::baseDirectory().toUtf8().constData(), code);
    return Op::Message(e, true);
}

DebugLog::Category *agentLog()
{
    static DebugLog::Category *const category = DebugLog::Category::get("Obj.Agent");
    return category;
}

} // namespace

PrintToFileAgent::PrintToFileAgent(Agency *agency) : AgentSingleShot(agency) {}

QString PrintToFileAgent::mirrorFolderDigest(const QString &port)
{
    const QByteArray hex =
        QMessageAuthenticationCode::hash(port.toLatin1(), mirrorDigestKey, QCryptographicHash::Md5)
            .toHex();
    const quint64 high = hex.left(16).toULongLong(nullptr, 16);
    const quint64 low = hex.mid(16).toULongLong(nullptr, 16);
    return QString::number(high + low, 16); // the sum wraps modulo 2^64
}

QString PrintToFileAgent::mirrorFolder() const
{
    const Op::Context *runner = context();
    if (!runner) return QString();
    const Op::Configuration config = runner->configuration();
    QString folder;
    if (config.isLocalServer())
    {
        folder = QStringLiteral("rsh_") + mirrorFolderDigest(config.port());
    }
    else
    {
        folder = runner->host() + u':' + config.port();
        if (runner->isUnicode()) folder += u':' + config.charset();
    }
    return escapePathWildcards(folder);
}

void PrintToFileAgent::setFileSpec(const Op::FileSpecArg &fileSpec)
{
    spec = fileSpec;
    refused = false;
    storeError = 0;
    local.clear();
    QString rev = spec.limit().toString();
    if (!rev.isNull())
    {
        rev.replace(u'/', u'-');
        rev.replace(u':', u'-');
    }
    const QString plain = spec.plainPath();
    QString path;
    if (rev.isNull())
    {
        // A name no file has, without a file made and removed to hold it.
        const QString extension = safeExtension(plain);
        path = TempFile::reserveUniqueWithExtension(
            extension.isEmpty() ? QStringLiteral("print") : QStringLiteral("print.") + extension,
            printFileKind);
    }
    else
    {
        const qsizetype dot = extensionDotIndex(plain, u'/');
        QString name = dot >= 0 ? plain.left(dot) + rev + plain.mid(dot) : plain + rev;
        // Done before the store registers the path, so the registered path
        // is the one printed to and removed.
        name.replace(u'*', u'-');
        const QString folder = mirrorFolder();
        if (!folder.isEmpty())
            path = TempFile::createMirrorPath(folder, name);
        else
            refused = true;
    }
    if (path.isEmpty())
    {
        refused = true;
        storeError = TempFile::directoryErrorCode();
        return;
    }
    path = QDir::cleanPath(path);
    path.replace(u'*', u'-');
    path = QDir::toNativeSeparators(path);
    if (!isInsideStore(path))
    {
        refused = true;
        return;
    }
    local = path;
}

void PrintToFileAgent::run()
{
    if (local.isEmpty() || spec.isEmpty())
    {
        if (refused && !spec.isEmpty())
        {
            const Op::Message refusal = storeError != 0
                                            ? storeFailureMessage(storeError)
                                            : refusalMessage(spec.escapedPathWithRevision());
            // The owner reports a folder that cannot be made, once for all
            // its files; a refused path is this file's own.
            if (storeError == 0 && agentLog()->isEnabled(0))
                DebugLog::write(0, "Obj.Agent", refusal.text().trimmed());
            emit message(refusal, nullptr);
        }
        local.clear();
        finish(false);
        return;
    }
    if (spec.limit().typeAt(0) == Op::OpTypes_h::RevisionLimit && QFileInfo::exists(local))
    {
        printed = spec.plainPathWithRevision();
        emit filePath(local);
        finish(true);
        return;
    }
    // What lies there now (an earlier print at a mirror path, or anything
    // else) must not pass for this print's file: a print that delivers
    // nothing then leaves no file, and printDone says so.
    QFile::remove(local);
    Op::Operation *op = Op::createOperation(*this, Op::OpTypes_h::OT_Print);
    if (!op)
    {
        local.clear();
        finish(false);
        return;
    }
    op->addArgs({QStringLiteral("-o"), local, spec.escapedPathWithRevision()});
    op->setMaxReceivedFileBytes(maxBytes);
    // The file, whole, and what frames it: more is an answer that does not end.
    if (maxBytes > 0) op->boundAnswerBytes(maxBytes);
    Op::connectOperationSlots(op, this, "print");
    if (!runOperation(op))
    {
        local.clear();
        finish(false);
    }
}

void PrintToFileAgent::printStart(const Op::Operation &)
{
    errorSeen = false;
    passedMax = false;
}

void PrintToFileAgent::printMessage(const Op::Operation &op, const Op::Message &msg)
{
    if (msg.isError())
    {
        // The owner learns why the print gave no file.
        errorSeen = true;
        if (Op::Operation::isReceivedFileTooLarge(msg)) passedMax = true;
        emit message(msg, &op);
        return;
    }
    if (msg.isId(MsgDm::DepotFileDepotRevActionChangeType))
    {
        const QHash<QString, QString> args = msg.arguments();
        printed = args.value(QStringLiteral("depotFile")) + args.value(QStringLiteral("depotRev"));
    }
}

void PrintToFileAgent::printDone(const Op::Operation &op)
{
    if (errorSeen || !op.succeeded() || !QFileInfo::exists(local)) local.clear();
    emit filePath(local);
    finish(op.succeeded());
}

} // namespace Obj

#include "moc_printtofileagent.cpp"

// The form task (taskform.h).

#include "op/taskform.h"

#include <QRegularExpression>
#include <QStringList>

#include "coreutil/localcodepage.h"
#include "support/error.h"
#include "support/msgcatalog.h"
#include "support/strbuf.h"
#include "support/strdict.h"

namespace Op
{

namespace
{

// Compiled once per process (thread-safe static), then only read.
const QRegularExpression &labelPattern()
{
    // At least one character must stand before the colon, so a line such as ": x" is no label.
    static const QRegularExpression pattern(QStringLiteral("[^:\n]+:"));
    return pattern;
}

// The names of the %name% placeholders of a message text, in order; "%%"
// is a literal percent sign.
QList<QByteArray> placeholderNames(const char *fmt)
{
    QList<QByteArray> names;
    if (!fmt) return names;
    // For example, "%a% is 5%% of %b%" yields a and b. A percent sign without a partner ends the
    // scan, and the names found so far are kept.
    for (const char *p = fmt; *p; ++p)
    {
        if (*p != '%') continue;
        if (p[1] == '%')
        {
            ++p;
            continue;
        }
        const char *end = std::strchr(p + 1, '%');
        if (!end) break;
        names.append(QByteArray(p + 1, static_cast<qsizetype>(end - p - 1)));
        p = end;
    }
    return names;
}

// Returns a copy of the bytes. A missing variable and an empty one look the same to the caller.
QByteArray variableOf(const Error &err, const char *name)
{
    StrDict *dict = err.GetDict();
    const StrPtr *value = dict ? dict->GetVar(name) : nullptr;
    return value ? QByteArray(value->Text(), static_cast<qsizetype>(value->Length()))
                 : QByteArray();
}

} // namespace

FormErrorPlace formErrorPlace(const QString &form, int serverLine)
{
    const QStringList lines = form.split(u'\n', Qt::KeepEmptyParts);
    const int visited = qBound(0, serverLine, static_cast<int>(lines.size()));
    FormErrorPlace place;
    int labelIndex = 0;
    for (int i = 0; i < visited; ++i)
    {
        // Anchoring keeps the match at the line's start. Otherwise ":a:" would match from its
        // second character, and the cut at the first colon would give an empty field name.
        const QRegularExpressionMatch match =
            labelPattern().match(lines[i], 0, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch()) continue;
        place.field = lines[i].left(lines[i].indexOf(u':'));
        labelIndex = i;
    }
    place.line = serverLine - labelIndex - 1;
    return place;
}

TaskForm::TaskForm(OperationType type) : Task(type, nullptr) {}

void TaskForm::InputData(StrBuf *buf, Error *e)
{
    Q_UNUSED(e);
    const QString form = variable(QStringLiteral("inputForm"));
    // Without a form the server gets an empty, terminated buffer, and no error is raised.
    if (form.isEmpty())
    {
        buf->Clear();
        buf->Terminate();
        return;
    }
    const QByteArray bytes =
        isConnectionUnicode() ? form.toUtf8() : LocalCodePage::fromUnicode(form);
    buf->Set(bytes.constData(), static_cast<unsigned>(bytes.size()));
}

void TaskForm::Message(Error *err)
{
    const ErrorId *first = err->GetId(0);
    const ErrorId *second = err->GetId(1);
    const ErrorId *third = err->GetId(2);
    // Only the exact trio of a cause, the detected line and the specification error is rewritten;
    // any other error passes through unchanged.
    if (err->GetErrorCount() != 3 || !first || !second || !third ||
        second->code != MsgDb::ErrorDetectedLine.code ||
        third->code != MsgServer::ErrorSpecification.code)
    {
        Task::Message(err);
        return;
    }

    const QString form = variable(QStringLiteral("inputForm"));
    // A missing or non-numeric line reads as 0, which the lower bound below lifts to 1.
    int serverLine = variableOf(*err, "line").toInt();
    // The server's line is kept within the form it was sent: a line past
    // the end names the last line, one below 1 the first. Without a form
    // there are no lines to hold it to beyond that.
    if (!form.isEmpty()) serverLine = qMin(serverLine, static_cast<int>(form.split(u'\n').size()));
    serverLine = qMax(serverLine, 1);
    const FormErrorPlace place = formErrorPlace(form, serverLine);

    Error rewritten;
    rewritten.Set(*first);
    const QList<QByteArray> names = placeholderNames(first->fmt);
    // Values are filled in by position, so they must follow the placeholders' order. A missing one
    // is passed as empty, which keeps those after it in their places.
    for (const QByteArray &name : names)
    {
        const QByteArray value = variableOf(*err, name.constData());
        rewritten << StrRef(value.constData(), static_cast<unsigned>(value.size()));
    }
    // The field name goes back to the connection's encoding, to match the server's own values in
    // the same error.
    const QByteArray field =
        isConnectionUnicode() ? place.field.toUtf8() : LocalCodePage::fromUnicode(place.field);
    const QByteArray domain = variableOf(*err, "domain");
    rewritten.Set(MsgFramework::ErrorLineFieldSpecification)
        << place.line << StrRef(field.constData(), static_cast<unsigned>(field.size()))
        << StrRef(domain.constData(), static_cast<unsigned>(domain.size()));
    Task::Message(&rewritten);
}

void TaskForm::OutputStat(StrDict *record)
{
    ResultItem item(ResultItem::TaggedData);
    bool namesSpec = false;
    StrRef name;
    StrRef value;
    for (int i = 0; record->VarAt(i, name, value); ++i)
    {
        if (name == "func" || name == "specdef" || name == "specFormatted") continue;
        // These names mark a client, label or stream form, which gets an IsUnloaded tag of 0 below
        // unless the server sent its own value.
        if (name == "Client" || name == "Label" || name == "Stream") namesSpec = true;
        item.tags.insert(fromServerText(name.Text()), fromServerText(value.Text()));
    }
    const QString unloaded = QStringLiteral("IsUnloaded");
    if (namesSpec && !item.tags.contains(unloaded)) item.tags.insert(unloaded, QStringLiteral("0"));
    postResult(item);
}

} // namespace Op

#include "moc_taskform.cpp"

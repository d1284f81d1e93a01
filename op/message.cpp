// Operation messages (message.h): a shared deep copy of a client library
// Error, with its argument table and formatted text built on first use.

#include "op/message.h"

#include <QCoreApplication>
#include <QList>

#include <cstring>

#include "coreutil/localcodepage.h"
#include "support/strbuf.h"
#include "support/strdict.h"

namespace Op
{

class MessagePrivate
{
public:
    Error error;
    bool unicode = false;
    bool reportToPrompter = false;
    int code = 0;
    // Caches, filled on the owner's thread on first use.
    QHash<QString, QString> arguments;
    QString text;

    QString decode(const char *bytes) const
    {
        return unicode ? QString::fromUtf8(bytes, qsizetype(std::strlen(bytes)))
                       : LocalCodePage::toUnicode(bytes);
    }
    QByteArray encode(const QString &text) const
    {
        return unicode ? text.toUtf8() : LocalCodePage::fromUnicode(text);
    }
};

namespace
{

// The numbered code and format variables of a server message and its
// "func" variable are the message's plumbing, not its arguments.
bool isPlumbingVariable(const char *name)
{
    return std::strncmp(name, "code", 4) == 0 || std::strncmp(name, "fmt", 3) == 0 ||
           std::strncmp(name, "func", 4) == 0;
}

// Identifiers of these subsystems carry the framework's own formats, which
// are translated when a message is formatted.
bool isTranslatedSubsystem(int subsystem)
{
    return subsystem == 14 || subsystem == 13;
}

} // namespace

Message::Message() = default;

Message::Message(const Error &error, bool unicode) : d(std::make_shared<MessagePrivate>())
{
    d->error = error;
    d->error.Snap();
    d->unicode = unicode;
    if (error.GetSeverity() != E_EMPTY)
    {
        if (const ErrorId *first = error.GetId(0)) d->code = first->code;
    }
}

int Message::code() const
{
    return d ? d->code : 0;
}

int Message::localSystemError() const
{
    return d ? d->error.GetSysErrorCode() : 0;
}

int Message::generic() const
{
    return d ? d->error.GetGeneric() : 0;
}

bool Message::isEmpty() const
{
    return !d || d->error.GetSeverity() == E_EMPTY;
}

bool Message::isInfo() const
{
    return d && d->error.GetSeverity() == E_INFO;
}

bool Message::isError() const
{
    return d && d->error.GetSeverity() > E_INFO;
}

bool Message::isFailure() const
{
    return d && d->error.GetSeverity() > E_WARN;
}

bool Message::isId(const ErrorId &id) const
{
    if (!d || d->error.GetSeverity() == E_EMPTY) return false;
    const ErrorId *first = d->error.GetId(0);
    return first && first->SubSystem() == id.SubSystem() && first->SubCode() == id.SubCode();
}

bool Message::containsId(const ErrorId &id) const
{
    return d && d->error.CheckIds(id);
}

QHash<QString, QString> Message::arguments() const
{
    if (!d) return {};
    if (d->arguments.isEmpty())
    {
        if (StrDict *dict = d->error.GetDict())
        {
            StrPtr name;
            StrPtr value;
            for (int i = 0; dict->VarAt(i, name, value); ++i)
            {
                if (isPlumbingVariable(name.Text())) continue;
                d->arguments.insert(d->decode(name.Text()), d->decode(value.Text()));
            }
        }
    }
    return d->arguments;
}

QString Message::text() const
{
    if (!d) return {};
    if (!d->text.isEmpty()) return d->text;

    // Point the framework's identifiers at their translated formats for the
    // time of formatting, then back, so the held error stays as it was.
    struct Swapped
    {
        ErrorId *id;
        const char *previous;
    };
    QList<QByteArray> translated;
    QList<Swapped> swapped;
    for (int i = 0;; ++i)
    {
        ErrorId *id = const_cast<ErrorId *>(d->error.GetId(i));
        if (!id) break;
        if (!isTranslatedSubsystem(id->SubSystem()) || !id->fmt) continue;
        const QString format = QCoreApplication::translate("Op::Message", id->fmt);
        translated.append(d->encode(format));
        swapped.append({id, id->fmt});
        id->fmt = translated.last().constData();
    }

    StrBuf buffer;
    d->error.Fmt(&buffer, d->error.GetSeverity() == E_INFO ? 0 : int(Error::EF_NEWLINE));
    d->text = d->unicode ? QString::fromUtf8(buffer.Text(), buffer.Length())
                         : LocalCodePage::toUnicode(buffer.Text(), buffer.Length());

    for (const Swapped &entry : swapped)
        entry.id->fmt = entry.previous;
    return d->text;
}

void Message::setReportToPrompter(bool report)
{
    if (d) d->reportToPrompter = report;
}

bool Message::reportToPrompter() const
{
    return d && d->reportToPrompter;
}

} // namespace Op

// One report of the client library (an informational line, a warning or a
// failure) as the operations layer hands it from the thread that runs a
// command to the objects that wait for its results.
//
// A message is a cheap handle: copies share one private record with a deep
// copy of the client library's Error and, once asked for, its formatted text
// and its table of arguments. The framework's own message identifiers are
// the catalogue entries of subsystem 14 (MsgFramework in support/msgcatalog.h);
// their formats pass through translation in the context "Op::Message" when a
// message is formatted.

#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>

#include <memory>

#include "support/error.h"
#include "support/errorid.h"
#include "support/msgcatalog.h"

namespace Op
{

class MessagePrivate;

class Message
{
public:
    // The null message: answers 0, false, an empty table or an empty text,
    // but true to isEmpty().
    Message();
    // Copies the error (and every format text it points at), so the message
    // stays valid after the error and its texts are gone. The texts of the
    // error are UTF-8 when unicode is set, else in the local 8-bit code page.
    Message(const Error &error, bool unicode);

    Message(const Message &other) = default;
    Message(Message &&other) noexcept = default;
    Message &operator=(const Message &other) = default;
    Message &operator=(Message &&other) noexcept = default;
    ~Message() = default;

    // The whole code of the first message identifier; 0 for an empty error.
    int code() const;
    // The generic code of the held error.
    int generic() const;

    bool isEmpty() const;
    bool isInfo() const;
    // A warning, a failure or a fatal error.
    bool isError() const;
    // A failure or a fatal error.
    bool isFailure() const;
    // The system's error code of a failure that arose on this machine (a
    // file the client library could not write, say); 0 for every message a
    // server sent, and for failures without one.
    int localSystemError() const;

    // The first identifier has the subsystem and sub-code of id.
    bool isId(const ErrorId &id) const;
    // Any identifier has the subsystem and sub-code of id.
    bool containsId(const ErrorId &id) const;

    // The error's arguments by name, without the "code*", "fmt*" and "func*"
    // variables of a server message; built on first use.
    QHash<QString, QString> arguments() const;
    // The formatted text, the last added message first; a warning or a
    // failure ends with a line break. Built on first use.
    QString text() const;

    // Set by the task that passes a failure to the error prompter.
    void setReportToPrompter(bool report);
    bool reportToPrompter() const;

private:
    std::shared_ptr<MessagePrivate> d;
};

} // namespace Op

Q_DECLARE_METATYPE(Op::Message)

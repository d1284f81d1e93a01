// The task of the commands that read or write a form (client, label,
// change, user and the other spec types): it hands a writing command the
// form text of the operation variable "inputForm", turns the server's
// form-syntax error into one that names the field and the line within it,
// and delivers the form's fields as tagged data (with "IsUnloaded" = "0"
// added to client, label and stream forms that do not say). The stream
// task (op/taskstream.h) and the submit task build on it.

#pragma once

#include "op/task.h"

namespace Op
{

class TaskForm : public Task
{
    Q_OBJECT

public:
    explicit TaskForm(OperationType type);

    void InputData(StrBuf *buf, Error *e) override;
    void Message(Error *err) override;
    void OutputStat(StrDict *record) override;
};

// The label line and field of a form-syntax error on line serverLine
// (counted from 1) of the form text: the last line up to there that starts
// with a field label ("Name:"). Lines past the form's end are not visited.
struct FormErrorPlace
{
    QString field; // empty when no label line comes first
    int line = 0;  // within the field: 0 on the label line itself
};
FormErrorPlace formErrorPlace(const QString &form, int serverLine);

} // namespace Op

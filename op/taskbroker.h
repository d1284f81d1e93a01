// The task of a command the framework has no type for: it runs the word
// its caller gave, and its log lines name that word.

#pragma once

#include "op/task.h"

namespace Op
{

class TaskBroker : public Task
{
    Q_OBJECT

public:
    explicit TaskBroker(const QString &word);

    QString command() const override { return word; }

private:
    const QString word;
};

} // namespace Op

// The base of the sniffers: objects that learn facts about the server, the
// user or the workspace by watching the operations a context runs, without
// running commands of their own. A sniffer is a child of its context and is
// told of every configuration change and of every operation the context is
// about to schedule, early enough to connect to its result signals.

#pragma once

#include <QObject>

#include "op/configuration.h"

namespace Op
{

class Context;
class Operation;

class Sniffer : public QObject
{
    Q_OBJECT

public:
    // The context becomes the parent and the watched context.
    explicit Sniffer(Context *context);
    ~Sniffer() override;

    Context *context() const { return watched; }

public slots:
    // The context changed its configuration; nothing in the base.
    virtual void configurationChanging(const Op::Configuration &newConfiguration,
                                       const Op::Configuration &oldConfiguration);
    // The context is about to schedule the operation; nothing in the base.
    virtual void connectOperation(Op::Operation *op);

private:
    Context *watched;
};

} // namespace Op

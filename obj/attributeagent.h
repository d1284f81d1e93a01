// The agent that sets or deletes one attribute of one file revision: an
// "attrib -f -n <name> [-v <value>] <file>" per request, the value as text,
// or as bytes sent in upper-case hexadecimal with "-e" so that the server
// stores the bytes themselves (the daemon's PNG previews). The file is
// named by its escaped path with its "#" revision, the form the server's
// reply listed, never the plain one. A plain agent; several requests may be
// in flight, each ending with one done, after its failure (if any) as
// message.

#pragma once

#include <QByteArray>
#include <QString>

#include "obj/agent.h"

namespace Op
{
class FileSpecArg;
}

namespace Obj
{

class AttributeAgent : public Agent
{
    Q_OBJECT

public:
    explicit AttributeAgent(Agency *agency);

    // A null value deletes the attribute; an empty one sets it empty.
    void setAttribute(const Op::FileSpecArg &file, const QString &name, const QString &value);
    // A null pointer deletes the attribute.
    void setBinaryAttribute(const Op::FileSpecArg &file, const QString &name,
                            const QByteArray *value);

    // The name of the last request, trimmed.
    QString name() const { return attributeName; }

signals:
    // value: the text of a text request; empty for bytes and deletions.
    void done(bool success, const QString &name, const QString &value);

private slots:
    void processMessage(const Op::Operation &op, const Op::Message &msg);
    void processDone(const Op::Operation &op);

private:
    bool startRequest(const QString &name, Op::Operation **op);
    static void boundToConfirmations(Op::Operation *op, const Op::FileSpecArg &file);

    QString attributeName;
};

} // namespace Obj

// Plugs a file sniffer (obj/filesniffer.h) into a context: as a sniffer of
// the context it is offered every operation the context schedules, hands
// them to its file sniffer and re-emits the sniffer's four announcements as
// its own. It follows the context's client changes, so the sniffer's climb
// of local directories always stops at the current client root.
//
// It has exactly one owner, the file manager that makes it
// (obj/filemanager.h): unlike other sniffers it is not a child of its
// context. The owner deletes it when the context goes first, and the
// adapter itself reads the context only through a guarded pointer.

#pragma once

#include <QPointer>

#include "op/clientchangeevent.h"
#include "op/context.h"
#include "op/sniffer.h"

namespace Obj
{

class FileSniffer;

class FileSnifferContextAdapter : public Op::Sniffer
{
    Q_OBJECT

public:
    explicit FileSnifferContextAdapter(Op::Context *context);
    ~FileSnifferContextAdapter() override;

    FileSniffer *sniffer() const { return fileSniffer; }
    // The watched context while it lives; null after.
    Op::Context *watchedContext() const { return watched.data(); }

signals:
    void dirtyFiles(const QStringList &files);
    void dirtyDirs(const QStringList &dirty, const QStringList &refresh);
    void filesSubmitted();
    void refreshAll();

public slots:
    void configurationChanging(const Op::Configuration &newConfiguration,
                               const Op::Configuration &oldConfiguration) override;
    void connectOperation(Op::Operation *op) override;
    // Re-reads the chosen root whenever it differs from the old one (also
    // when one of them is empty: the first client form sets it).
    void clientChanged(const Op::ClientChangeEvent &event);

private:
    void readClientRoot();

    QPointer<Op::Context> watched;
    FileSniffer *fileSniffer; // a child
};

} // namespace Obj

// A submitted change (object type 1): a changelist (obj/changelist.h)
// whose files are kept as depot path, "#" and revision, whose describe
// fills the revision object of each of its files, and which hands out the
// objects related to it (its stream at that change, the revisions of its
// files, its jobs) in one table. The submitted change list
// (obj/changeformlist.h) makes them. Main thread only.

#pragma once

#include "obj/changelist.h"

namespace Obj
{

class Change : public Changelist
{
    Q_OBJECT

public:
    static constexpr int objectType = 1;

    Change(Stash *stash, const QString &name);
    ~Change() override;

    // The "Stream" field below protocol level 48 or once the change is
    // submitted to the stream; else empty.
    QString stream() const override;
    bool hasStream() const override;
    // Under "stream" the stream revision, under their keys the revisions
    // of the files and the jobs; empty (and a forced refresh started) when
    // a file's revision is not held.
    QHash<QString, Ptr<Object>> relatedObjects(Stash *stash) override;
    bool describeShelved() const override { return false; }

    // The stream's revision at this change, made when new; null without a
    // stream.
    Ptr<Object> streamRevision();

protected:
    // Adds the entries of the "Files" field to the files.
    void updateDidFinish(bool ok) override;
};

// The stream rule of submitted and pending changes: below protocol level 48
// the "Stream" field is the test, from there the change's stream().
bool changeHasStream(const Changelist &change, int serverLevel);

} // namespace Obj

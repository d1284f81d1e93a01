// One workspace (client) spec (object type 2). Besides its spec fields a
// client follows the stream its "Stream" field names: it watches that
// stream object and announces its own update whenever the stream changes,
// and offers the stream's short name as streamTitle. A client on a stream
// the stream list does not hold asks the server for the stream instead.
// The workspace list (obj/clientformlist.h) makes them; the stash hands
// out the current one. Main thread only.

#pragma once

#include "obj/form.h"

namespace Obj
{

class Stream;

class Client : public Form
{
    Q_OBJECT
    Q_PROPERTY(QString streamTitle READ streamTitle)

public:
    static constexpr int objectType = 2;

    Client(Stash *stash, const QString &name);
    ~Client() override;

    // The "Stream" field when the client spec has one; else empty.
    QString clientStreamName() const;
    // The "Name" field of the client's stream; empty without one.
    QString streamTitle() const;
    // Follows the stream the client names now.
    void refreshStream();
    void markListLoaded() override;

    // The stream whose updates the client repeats; null when none.
    Stream *watchedStreamObject() const;

protected:
    void updateFinished(bool ok) override;

private slots:
    void streamUpdated(Obj::Object *stream);

private:
    QString streamName;
    Ptr<Object> watchedStream;
    QMetaObject::Connection watch;
};

} // namespace Obj

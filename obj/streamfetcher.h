// A signal-only object: announces that the stream of a workspace has been
// fetched. Nothing in this system emits it; receivers may connect.

#pragma once

#include <QObject>

namespace Obj
{

class Client;
class Stream;

class StreamFetcher : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~StreamFetcher() override;

signals:
    void streamFetched(Obj::Stream *stream, Obj::Client *client);
};

} // namespace Obj

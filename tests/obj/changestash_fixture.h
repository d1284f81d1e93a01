// A recording stash (teststash_fixture.h) for the tests of the change,
// workspace and stream forms: it keeps the operations, makes real server
// objects (so the form lists and revisions are the real ones) and answers
// the configured user, client and port, the server's protocol level and
// whether the client has a usable root, all set by the test. Also a few
// helpers to find and play the commands it kept.

#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>
#include <utility>

#include "op/configuration.h"
#include "op/serverprotocol.h"
#include "op/tagdict.h"
#include "teststash_fixture.h"

namespace ObjTest
{

class ChangeStash : public TestStash
{
public:
    // Its own port, so no other test shares its server object.
    explicit ChangeStash(const QString &port, const QString &client = QStringLiteral("ws1"));

    Op::Configuration configuration() const override { return changeConfig; }
    Op::ServerProtocol serverVersion() const override { return protocol; }
    bool hasClientRoot() const override { return usableRoot; }
    // Real revision objects, as the stash makes them.
    Obj::Ptr<Obj::Object> newFileRevision(const QString &text) override
    {
        return Obj::Stash::newFileRevision(text);
    }

    void setClient(const QString &client) { changeConfig.setClient(client); }
    void setServerLevel(int level) { protocol.setLevel(level); }
    void setHasClientRoot(bool on) { usableRoot = on; }

    // The kept operation whose command line starts with the text, newest
    // first; null when none.
    Op::Operation *kept(const QString &linePrefix) const;
    // The command lines of the commands that start with the word.
    QStringList commandsOf(const QString &word) const;

private:
    Op::Configuration changeConfig;
    Op::ServerProtocol protocol;
    bool usableRoot = true;
};

Op::TagDict record(std::initializer_list<std::pair<const char *, QString>> entries);

} // namespace ObjTest

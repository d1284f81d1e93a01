// Helpers for the form list tests: tagged rows and form descriptions
// written inline, a test stash that keeps the listing operations and makes
// a real server object (so the stash's form lists are the real ones), and
// the playing of a listing on a kept operation as its task would deliver
// it: start, the rows, the messages, done.

#pragma once

#include <QList>
#include <QString>

#include <initializer_list>
#include <memory>
#include <utility>

#include "op/formdesc.h"
#include "op/message.h"
#include "op/tagdict.h"
#include "teststash_fixture.h"

namespace Op
{
class Operation;
}

namespace ObjTest
{

Op::TagDict listRow(std::initializer_list<std::pair<const char *, QString>> entries);
// Rows of one field, valued by the texts in order.
QList<Op::TagDict> listRows(const char *field, const QStringList &values);
// A description from "code name type length option" lines.
Op::FormDesc listDesc(std::initializer_list<const char *> fieldLines);
// A message of the catalogue entry with the text as its argument.
Op::Message catalogueMessage(const ErrorId &id);

// A stash on its own port (so no other test shares its server object),
// keeping operations, with real server objects and fetch mode 1 unless
// changed.
std::unique_ptr<TestStash> listStash(const QString &port, int fetchMode = 1);

// The newest kept operation, or null.
Op::Operation *lastOperation(TestStash &stash);

// Plays start, the rows, the messages and done on the operation, with the
// signals the task emits; the operation succeeds.
void playListing(Op::Operation *operation, const QList<Op::TagDict> &rows,
                 const QList<Op::Message> &messages = {});
// Plays start, the rows and a failure through the task's own result
// delivery, so the operation ends unsuccessful; false when done did not
// arrive in time.
bool playFailedListing(Op::Operation *operation, const Op::Message &failure,
                       const QList<Op::TagDict> &rows = {});

} // namespace ObjTest

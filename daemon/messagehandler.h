// messageHandler: the daemon's handler of the framework's own messages,
// installed by main before the application object exists. Critical and
// fatal messages reach standard error (a fatal one then aborts); debug,
// warning and information messages are dropped, so the console carries
// only the daemon's own lines.

#pragma once

#include <QtGlobal>

class QMessageLogContext;
class QString;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Reading the loopback test server's log back as the messages a client
// sent it.

#pragma once

#include <string>
#include <utility>
#include <vector>

namespace testserver
{

// One message as the server logged it: the variables in wire order, a
// positional argument with an empty name.
using LoggedMessage = std::vector<std::pair<std::string, std::string>>;

// The "recv" lines of connection n (1 = the first) of a log, in order, with
// the log's %XX escapes undone.
std::vector<LoggedMessage> ReceivedMessages(const std::string &log, int connection);

// The value of the first variable of that name, or "<absent>".
std::string ValueOf(const LoggedMessage &message, const std::string &name);
// The names in order.
std::vector<std::string> NamesOf(const LoggedMessage &message);

} // namespace testserver

// The names of the functions the server asks the client to run during a
// command ("client-OpenFile", "client-WriteFile", ...), as immutable string
// constants in namespace Tags, named Client<Function> (Tags::ClientOpenFile).
//
// The constants have internal linkage on purpose: every unit that includes
// this header builds its own instance of each from the same literal, before
// main, in the order of clientfunctions.inc. Compare them with received text
// by value, never by address. tags/tags.h includes this header first, so the
// client function names are always the first constants a unit builds.

#pragma once

#include <QString>

namespace Tags
{

#define TAG(identifier, text) static const QString identifier = QStringLiteral(text);
#include "tags/clientfunctions.inc"
#undef TAG

} // namespace Tags

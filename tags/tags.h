// The framework's shared protocol words: immutable string constants in
// namespace Tags, in six groups that every including unit builds in this
// order:
//
//   client function names   Tags::Client<Function>  "client-Ack" -> ClientAck
//   protocol levels         Tags::Level<value>      "96" -> Level96
//   remote-call built-ins   Tags::Rpc<Name>         "release2" -> RpcRelease2
//   command words           Tags::Cmd<Word>         "changes" -> CmdChanges
//   tagged-field names      Tags::Tag<Name>         "depotFile" -> TagDepotFile
//   cluster setting names   Tags::Cluster<Name>     "serverid" -> ClusterServerid
//
// An identifier is the group prefix followed by the text with its first
// letter raised and any dot dropped ("lbr.replication" -> TagLbrReplication);
// the one pair that would clash, "Author" and "author", is TagAuthorCapital and
// TagAuthor. A word that is both a command and a field ("change", "client",
// ...) has one constant in each group (CmdChange, TagChange) with equal text.
//
// Internal linkage on purpose: each unit owns its own instances, so compare
// by value. The rows live in the .inc files beside this header, one constant
// a line; tags/taggroups.h lists each group as an array.

#pragma once

#include <QString>

#include "tags/clientfunctiontags.h"

namespace Tags
{

#define TAG(identifier, text) static const QString identifier = QStringLiteral(text);
// The groups are built in this order in every unit; each include stands in a
// block of its own so that sorting includes never reorders them.
#include "tags/protocollevels.inc"

#include "tags/rpcbuiltins.inc"

#include "tags/commandwords.inc"

#include "tags/taggedfields.inc"

#include "tags/clustersettings.inc"
#undef TAG

// The level the client connection sends in its "client" protocol variable and
// the default interface level of the user-interface callbacks.
static const QString &ClientProtocolLevel = Level96;

} // namespace Tags

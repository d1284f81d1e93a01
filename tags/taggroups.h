// Each group of tags/tags.h as an array of pointers to this unit's own
// instances of its constants, in definition order, for code that walks a
// whole group (the tests check counts, order and overlaps through it).

#pragma once

#include <QString>

#include <iterator>

#include "tags/tags.h"

namespace Tags
{

struct Group
{
    const char *name;
    const QString *const *words;
    int count;
};

namespace GroupArrays
{
#define TAG(identifier, text) &identifier,
static const QString *const clientFunctions[] = {
#include "tags/clientfunctions.inc"
};
static const QString *const protocolLevels[] = {
#include "tags/protocollevels.inc"
};
static const QString *const rpcBuiltins[] = {
#include "tags/rpcbuiltins.inc"
};
static const QString *const commandWords[] = {
#include "tags/commandwords.inc"
};
static const QString *const taggedFields[] = {
#include "tags/taggedfields.inc"
};
static const QString *const clusterSettings[] = {
#include "tags/clustersettings.inc"
};
#undef TAG
} // namespace GroupArrays

#define TAGS_GROUP(name, array)                                                                    \
    Group                                                                                          \
    {                                                                                              \
        name, GroupArrays::array, int(std::size(GroupArrays::array))                               \
    }
static const Group ClientFunctionGroup = TAGS_GROUP("client function names", clientFunctions);
static const Group ProtocolLevelGroup = TAGS_GROUP("protocol levels", protocolLevels);
static const Group RpcBuiltinGroup = TAGS_GROUP("remote-call built-ins", rpcBuiltins);
static const Group CommandWordGroup = TAGS_GROUP("command words", commandWords);
static const Group TaggedFieldGroup = TAGS_GROUP("tagged-field names", taggedFields);
static const Group ClusterSettingGroup = TAGS_GROUP("cluster setting names", clusterSettings);
#undef TAGS_GROUP

} // namespace Tags

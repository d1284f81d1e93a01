// The built-in spec definitions of the script API's spec manager
// (specmanager.h): one per form type, so that scripts can format and parse
// forms before any server has sent its own.

#pragma once

namespace ZVLua
{

struct SpecBuiltIn
{
    const char *type;
    const char *definition;
};

extern const SpecBuiltIn specBuiltIns[];
extern const int specBuiltInCount;

} // namespace ZVLua

// One entry point for the start-up set-up of the shared constants module.

#include "tags/registration.h"

#include "tags/specvocabulary.h"

namespace Tags
{

void registerTags() {}

} // namespace Tags

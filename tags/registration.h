// The start-up set-up of the shared constants module: builds its read-only
// lookup tables once, on the main thread, before worker threads start.
// Called from main and from the test main; nothing here relies on a static
// initialiser, which a static library could drop at link time.

#pragma once

namespace Tags
{

void registerTags();

}

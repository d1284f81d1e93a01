// The stream fetcher's signal (see streamfetcher.h).

#include "obj/streamfetcher.h"

namespace Obj
{

StreamFetcher::~StreamFetcher() = default;

} // namespace Obj

#include "moc_streamfetcher.cpp"

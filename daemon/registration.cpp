// One entry point for the start-up registrations of the thumbnail daemon.

#include "daemon/registration.h"

#include "coreutil/debuglog.h"

void registerDaemon()
{
    DebugLog::Category::get("ISConverter");
    DebugLog::Category::get("ISConverter.hex");
    DebugLog::Category::get("Thumb.ThumbPlugin");
    DebugLog::Category::get("ThumbUtil");
}

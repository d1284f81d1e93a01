// The object model's start-up registrations: its log categories, object
// types and the value types it passes through queued signals. Called once
// from main and from the test main, never from a static initialiser, which a
// static library could drop at link time.

#pragma once

namespace Obj
{

void registerObj();

}

// The operations layer's start-up registrations: its log categories and the
// value types it passes through queued signals. Called once from main and
// from the test main; nothing here relies on a static initialiser, which a
// static library could drop at link time.

#pragma once

namespace Op
{

void registerOp();

}

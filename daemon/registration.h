// The thumbnail daemon's start-up registrations: the log categories of its
// parts. Called once from main and from the test main, never from a static
// initialiser, which a static library could drop at link time.

#pragma once

void registerDaemon();

// Cryptographically strong random numbers (in place of the C library's
// rand_s on Windows), for RandomInRange.

#pragma once

#include <cstdint>

namespace Platform
{

// 32 random bits from the kernel's generator (getrandom).
uint32_t Random32();

} // namespace Platform

#pragma once
// Giving up the right to set the clock that a file capability brought along,
// for a user who may not use it: the program then goes the way any user's
// does (the system's time service, which asks polkit).

#include <string>

namespace quorvex {

// Removes CAP_SYS_TIME from the effective, permitted, inheritable and ambient
// sets of the process, for good. Returns the reason when that failed, empty
// on success (also when the process did not have it).
std::string dropClockCapability();

} // namespace quorvex

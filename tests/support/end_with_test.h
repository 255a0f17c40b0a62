#pragma once
// For a child a test starts (a bus, a stand-in, a server, the service): a
// test that crashes or is killed by CTest's timeout runs no destructor, and
// its children would live on. Called in the child between fork and exec, it
// has the kernel end the child with SIGTERM when the test process ends.

#include <sys/types.h>

namespace quorvex::testing {

// test: the test process's pid, read before the fork. The signal follows
// the thread that forked, so fork from the thread that outlives the child.
void endWithTest(pid_t test);

} // namespace quorvex::testing

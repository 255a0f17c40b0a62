#include "support/end_with_test.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace quorvex::testing {

void endWithTest(pid_t test) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The test may have ended between the fork and the line above.
    if (::getppid() != test) {
        ::_exit(1);
    }
}

} // namespace quorvex::testing

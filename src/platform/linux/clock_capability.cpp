// capget/capset on the process itself: lowering its own sets needs no
// privilege, and a capability gone from the permitted set cannot come back.

#include "platform/clock_capability.h"

#include <cerrno>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace quorvex {

std::string dropClockCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return std::generic_category().message(errno);
    }
    const unsigned word = CAP_TO_INDEX(CAP_SYS_TIME);
    const __u32 bit = CAP_TO_MASK(CAP_SYS_TIME);
    data[word].effective &= ~bit;
    data[word].permitted &= ~bit;
    data[word].inheritable &= ~bit;
    if (::syscall(SYS_capset, &header, data) != 0) {
        return std::generic_category().message(errno);
    }
    // The ambient set follows the permitted one, but a child started later
    // must not find it either.
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_TIME, 0, 0);
    return {};
}

} // namespace quorvex

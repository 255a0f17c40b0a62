/*
 * Moves the calling thread into a fresh network namespace and raises its loopback interface, which
 * starts down, through ioctls on a short-lived datagram socket. It also writes sysctls through
 * /proc/sys. Each step reports failure as a message built from errno, and returns nothing on
 * success.
 */
#include "support/network_namespace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvex::testing {

std::optional<std::string> enterNetworkNamespace() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first and IFF_UP is or-ed in, so lo's other flags are kept. The comma
    // operator sets the bit and writes only after the read worked.
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &request) == 0 &&
                    (request.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &request) == 0);
    if (fd >= 0) {
        ::close(fd);
    }
    if (!up) {
        return std::string("loopback up: ") + std::strerror(errno);
    }
    return std::nullopt;
}

std::optional<std::string> writeNamespaceSysctl(const std::string& name, const std::string& value) {
    // The sysctl belongs to the namespace of the thread that opens it.
    const std::string path = "/proc/sys/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string line = value + "\n";
    const bool written =
        fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    // errno is saved before close(), which could overwrite it.
    const int error = errno;
    if (fd >= 0) {
        ::close(fd);
    }
    if (!written) {
        return name + ": " + std::strerror(error);
    }
    return std::nullopt;
}

} // namespace quorvex::testing

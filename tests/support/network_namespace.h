#pragma once
// A network namespace of the test's own, for scenarios that need network
// settings this machine must not get: the calling thread (and every thread and
// process it starts later) moves into it; the other threads stay outside.

#include <optional>
#include <string>

namespace quorvex::testing {

// A new namespace with loopback up (127.0.0.1 and ::1). Empty on success,
// else why not (no privilege to make one, say).
std::optional<std::string> enterNetworkNamespace();

// Writes a sysctl of the namespace the calling thread is in ("net/ipv4/...").
// Empty on success, else why not.
std::optional<std::string> writeNamespaceSysctl(const std::string& name, const std::string& value);

} // namespace quorvex::testing

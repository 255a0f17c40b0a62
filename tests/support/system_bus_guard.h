#pragma once
// The system bus every test process is pointed at unless a test names its own.

namespace quorvex::testing {

inline constexpr const char* DeadSystemBus = "unix:path=/nonexistent/quorvex-test-bus";

} // namespace quorvex::testing

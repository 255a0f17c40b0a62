// The kernel clock driver, run (as every test) without the right to set the
// time: it reads, and reports each change the kernel refuses.

#include "platform/linux/adjtimex_kernel_clock.h"
#include "platform/linux/desktop_clock_setter.h"

#include <cerrno>
#include <cmath>
#include <gtest/gtest.h>
#include <system_error>

namespace quorvex {
namespace {

using namespace std::chrono_literals;

TEST(AdjtimexKernelClock, ReadsAndReportsEveryRefusedChange) {
    // With the right, these calls would adjust this machine's clock.
    if (DesktopClockSetter::holdsClockCapability()) {
        GTEST_SKIP() << "holds CAP_SYS_TIME; run under setpriv --bounding-set -sys_time";
    }
    EXPECT_EQ(makeKernelClock(), nullptr);

    AdjtimexKernelClock kernel;
    const auto frequency = kernel.frequencyPpm();
    ASSERT_TRUE(frequency.ok()) << frequency.error;
    EXPECT_LE(std::fabs(frequency.value), KernelClock::MaxFrequencyPpm);
    EXPECT_TRUE(kernel.remainingSlew().ok()) << kernel.remainingSlew().error;
    EXPECT_TRUE(kernel.synchronised().ok()) << kernel.synchronised().error;

    // Each asks for what the kernel has already, or for nothing.
    const std::string refused = std::generic_category().message(EPERM);
    EXPECT_EQ(kernel.setFrequencyPpm(frequency.value).error, refused);
    EXPECT_EQ(kernel.slew(0ns).error, refused);
    EXPECT_EQ(kernel.takeOver().error, refused);
    EXPECT_EQ(kernel.setUnsynchronised().error, refused);
    EXPECT_EQ(kernel.setSynchronised(1ms, 1ms).error, refused);
    EXPECT_FALSE(kernel.setFrequencyPpm(NAN).ok());
    EXPECT_EQ(kernel.frequencyPpm().value, frequency.value);
}

} // namespace
} // namespace quorvex

// The clock's kernel discipline on Linux, as chronyd and timesyncd use it.

#include "platform/linux/adjtimex_kernel_clock.h"

#include "platform/linux/desktop_clock_setter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/timex.h>
#include <system_error>
#include <time.h>

namespace quorvex {

using namespace std::chrono;

namespace {

// The kernel calls the clock unsynchronised once its maximum error reaches
// this (NTP_PHASE_LIMIT), microseconds.
constexpr long PhaseLimitUs = 16'000'000;
// The status bits that hand the clock to the kernel's own loops; we keep them off.
constexpr int KernelLoopBits = STA_PLL | STA_FLL | STA_PPSFREQ | STA_PPSTIME | STA_FREQHOLD;

std::string reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// One call; the system's reason on failure.
std::string adjust(timex& tx) {
    if (::clock_adjtime(CLOCK_REALTIME, &tx) < 0) {
        return reason(errno);
    }
    return {};
}

KernelClockReading<int> readStatus() {
    timex tx{};
    KernelClockReading<int> out;
    out.error = adjust(tx);
    out.value = tx.status;
    return out;
}

KernelClockResult writeStatus(int status, long maxErrorUs, long estimatedErrorUs) {
    timex tx{};
    tx.modes = ADJ_STATUS | ADJ_MAXERROR | ADJ_ESTERROR;
    tx.status = status & ~KernelLoopBits;
    tx.maxerror = std::clamp(maxErrorUs, 0L, PhaseLimitUs);
    tx.esterror = std::clamp(estimatedErrorUs, 0L, PhaseLimitUs);
    return {adjust(tx)};
}

} // namespace

KernelClockResult AdjtimexKernelClock::takeOver() {
    const auto status = readStatus();
    if (!status.ok()) {
        return {status.error};
    }
    // A pending offset of the kernel's loop would go on moving the clock after
    // the loop is switched off: zero it while the loop is on (the frequency
    // is left alone), then switch the loop off, as chronyd does.
    timex reset{};
    reset.modes = ADJ_OFFSET | ADJ_STATUS;
    reset.status = (status.value & ~KernelLoopBits) | STA_PLL;
    reset.offset = 0;
    if (std::string error = adjust(reset); !error.empty()) {
        return {std::move(error)};
    }
    timex off{};
    off.modes = ADJ_STATUS;
    off.status = status.value & ~KernelLoopBits;
    if (std::string error = adjust(off); !error.empty()) {
        return {std::move(error)};
    }
    return {slew(nanoseconds{0}).error};
}

KernelClockReading<microseconds> AdjtimexKernelClock::slew(nanoseconds offset) {
    timex tx{};
    tx.modes = ADJ_OFFSET_SINGLESHOT;
    tx.offset = static_cast<long>(duration_cast<microseconds>(offset).count());
    KernelClockReading<microseconds> out;
    out.error = adjust(tx);
    // The kernel hands back what was left of the slew it replaced.
    out.value = microseconds{out.ok() ? tx.offset : 0};
    return out;
}

KernelClockReading<microseconds> AdjtimexKernelClock::remainingSlew() const {
    timex tx{};
    tx.modes = ADJ_OFFSET_SS_READ;
    KernelClockReading<microseconds> out;
    out.error = adjust(tx);
    out.value = microseconds{out.ok() ? tx.offset : 0};
    return out;
}

KernelClockResult AdjtimexKernelClock::setFrequencyPpm(double ppm) {
    if (!std::isfinite(ppm)) {
        return {"frequency is not a number"};
    }
    timex tx{};
    tx.modes = ADJ_FREQUENCY;
    tx.freq = std::lround(std::clamp(ppm, -MaxFrequencyPpm, MaxFrequencyPpm) * 65536.0);
    return {adjust(tx)};
}

KernelClockReading<double> AdjtimexKernelClock::frequencyPpm() const {
    timex tx{};
    KernelClockReading<double> out;
    out.error = adjust(tx);
    out.value = out.ok() ? static_cast<double>(tx.freq) / 65536.0 : 0.0;
    return out;
}

KernelClockResult AdjtimexKernelClock::setSynchronised(microseconds maxError,
                                                       microseconds estimatedError) {
    const auto status = readStatus();
    if (!status.ok()) {
        return {status.error};
    }
    if (maxError.count() >= PhaseLimitUs) {
        // The kernel would take it back within a second.
        return writeStatus(status.value | STA_UNSYNC, PhaseLimitUs, PhaseLimitUs);
    }
    // Clearing the flag also starts the kernel's 11-minute mode, which keeps
    // the hardware clock in step.
    return writeStatus(status.value & ~STA_UNSYNC, static_cast<long>(maxError.count()),
                       static_cast<long>(estimatedError.count()));
}

KernelClockResult AdjtimexKernelClock::setUnsynchronised() {
    const auto status = readStatus();
    if (!status.ok()) {
        return {status.error};
    }
    return writeStatus(status.value | STA_UNSYNC, PhaseLimitUs, PhaseLimitUs);
}

KernelClockReading<bool> AdjtimexKernelClock::synchronised() const {
    const auto status = readStatus();
    return {(status.value & STA_UNSYNC) == 0, status.error};
}

std::unique_ptr<KernelClock> makeKernelClock() {
    if (!DesktopClockSetter::holdsClockCapability()) {
        return nullptr;
    }
    return std::make_unique<AdjtimexKernelClock>();
}

} // namespace quorvex

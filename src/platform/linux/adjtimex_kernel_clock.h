#pragma once
// The kernel clock of Linux, through clock_adjtime(CLOCK_REALTIME): a slew is
// the old adjtime (ADJ_OFFSET_SINGLESHOT), the frequency ADJ_FREQUENCY in
// units of 2^-16 ppm, and the status word with its error estimates.
// Reads work for every process; changes need CAP_SYS_TIME and otherwise fail
// with the system's reason (EPERM).

#include "platform/kernel_clock.h"

namespace quorvex {

class AdjtimexKernelClock : public KernelClock {
public:
    KernelClockResult takeOver() override;
    KernelClockReading<std::chrono::microseconds> slew(std::chrono::nanoseconds offset) override;
    KernelClockReading<std::chrono::microseconds> remainingSlew() const override;
    KernelClockResult setFrequencyPpm(double ppm) override;
    KernelClockReading<double> frequencyPpm() const override;
    KernelClockResult setSynchronised(std::chrono::microseconds maxError,
                                      std::chrono::microseconds estimatedError) override;
    KernelClockResult setUnsynchronised() override;
    KernelClockReading<bool> synchronised() const override;
};

} // namespace quorvex

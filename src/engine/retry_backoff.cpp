#include "engine/retry_backoff.h"

#include <algorithm>

namespace quorvex {

std::int64_t RetryBackoff::failed(std::int64_t nowUs, std::int64_t capUs) {
    // 2^20 minutes is two years: far past any interval, and no shift overflows.
    const int doublings = std::min(m_failures, 20);
    const std::int64_t delay = std::min(FirstDelayUs << doublings, std::max(capUs, FirstDelayUs));
    ++m_failures;
    m_nextUs = nowUs + delay;
    return delay;
}

void RetryBackoff::reset() {
    m_failures = 0;
    m_nextUs.reset();
}

bool RetryBackoff::take(std::int64_t nowUs) {
    if (!m_nextUs || nowUs < *m_nextUs) {
        return false;
    }
    m_nextUs.reset();
    return true;
}

} // namespace quorvex

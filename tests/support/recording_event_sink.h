#pragma once
// An event sink that keeps what was posted, for tests to read.

#include "eventlog/event_sink.h"

#include <mutex>
#include <string>
#include <vector>

namespace quorvex::testing {

class RecordingEventSink : public EventSink {
public:
    void postMessage(const std::string& message) override;

    std::vector<std::string> messages() const;
    bool contains(const std::string& message) const;
    std::size_t count(const std::string& message) const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

} // namespace quorvex::testing

#pragma once
// Where the engine posts its events. Posting never fails and never waits for
// the user interface.

#include <string>

namespace quorvex {

class EventSink {
public:
    virtual ~EventSink() = default;
    // One message, without the time stamp; the sink adds it.
    virtual void postMessage(const std::string& message) = 0;
};

} // namespace quorvex

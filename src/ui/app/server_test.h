#pragma once
// One test of a server, as the "Testing Server" dialog watches it: a query of
// the window's own engine, or the time service's, which answers the window
// once its query has ended. The dialog polls it; nothing here waits.

#include "config/query_status.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvex::ui {

// One step of the test that has ended, as the diagnosis lists it.
struct ServerTestStep {
    QString name; // "Resolve", "Probe", "Send", "Reply", "Judgement"
    bool passed = false;
    std::uint32_t elapsedMs = 0; // from the start of the test to the step's end
    QString detail;              // what happened, in words
};

class ServerTest {
public:
    virtual ~ServerTest() = default;

    virtual bool finished() const = 0;
    // The answer was good enough to set the clock from.
    virtual bool handled() const = 0;
    virtual QueryStatus status() const = 0;
    // The measured offset's magnitude: whole seconds and the milliseconds beyond.
    virtual std::int32_t offsetSeconds() const = 0;
    virtual std::uint16_t offsetMilliseconds() const = 0;
    // The steps that have ended, in the order they ended.
    virtual std::vector<ServerTestStep> steps() const = 0;
    // While the test runs: the step under way, when it is known.
    virtual std::optional<QString> stepUnderWay() const = 0;
    // The test is always answered once it has ended (the time service ends it
    // at the server's timeout), so a countdown that runs out does not fail it.
    virtual bool answeredAtItsEnd() const { return false; }
    // Once finished: why the test could not be run (the service refused it,
    // in its own words); empty when it ran.
    virtual QString refusal() const { return {}; }
};

} // namespace quorvex::ui

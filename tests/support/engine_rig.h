#pragma once
// An engine context on fakes: a loop in virtual time, clock, network,
// question and event sink, with helpers to put servers in the list and read
// their records back.

#include "config/server_record.h"
#include "engine/engine_context.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/fake_question.h"
#include "support/recording_event_sink.h"
#include "support/virtual_event_loop.h"

#include <string>

namespace quorvex::testing {

class EngineRig {
public:
    EngineRig();

    // Adds a server with the given name and address (other fields default).
    void addServer(const std::string& name, const std::string& address, bool ignoreQuality = false,
                   std::uint32_t cachedAddress = 0);
    ServerRecord record(const std::string& name) const;

    // The fake server answers every request with the given script and a server
    // time of the fake clock's now plus offset; each exchange takes
    // roundTripMs of the loop's time, half each way.
    void serveScript(ReplyScript script, std::chrono::microseconds offset,
                     std::uint32_t roundTripMs = 0);
    // The host answers echo requests (a raw socket that also sees its request).
    void answerPings();

    // Runs the loop until done() or the span of virtual time has passed.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::microseconds span = std::chrono::minutes{1}) {
        return loop.runUntil(done, span);
    }

    FakeClock clock;
    VirtualEventLoop loop{[this](std::chrono::microseconds step) { clock.advance(step); }};
    FakeNetwork network{&loop};
    FakeQuestion question{loop};
    RecordingEventSink events;
    EngineContext context;
};

// 10.0.0.1 in network byte order.
Ipv4Address testAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

} // namespace quorvex::testing

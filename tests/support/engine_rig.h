#pragma once
// An engine context on fakes: clock, network, question and event sink, with
// helpers to put servers in the list and read their records back.

#include "config/server_record.h"
#include "engine/engine_context.h"
#include "support/fake_clock.h"
#include "support/fake_network.h"
#include "support/fake_question.h"
#include "support/recording_event_sink.h"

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
    // time of the fake clock's now plus offset; each exchange takes roundTripMs
    // on the fake tick.
    void serveScript(ReplyScript script, std::chrono::microseconds offset,
                     std::uint32_t roundTripMs = 0);
    // The host answers echo requests (a raw socket that also sees its request).
    void answerPings();

    FakeClock clock;
    FakeNetwork network{&clock};
    FakeQuestion question;
    RecordingEventSink events;
    EngineContext context;
};

// 10.0.0.1 in network byte order.
Ipv4Address testAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);

} // namespace quorvex::testing

/*
 * Wires an engine context to the rig's fakes and gives it FakeEraStart as its era start. It then
 * offers shortcuts: putting servers in the context's list and reading them back, scripting the
 * fake server's answers, and having the fake network answer pings.
 */
#include "support/engine_rig.h"

#include <cstring>

namespace quorvex::testing {

EngineRig::EngineRig() : context(EngineServices{loop, clock, network, question, events}) {
    context.ntpEraStart = FakeEraStart;
}

void EngineRig::addServer(const std::string& name, const std::string& address, bool ignoreQuality,
                          std::uint32_t cachedAddress) {
    ServerRecord record;
    record.ServerName = name;
    record.ServerAddress = address;
    record.IgnoreQuality = ignoreQuality ? 1 : 0;
    record.IPAddress = cachedAddress;
    context.serverList.insertServer(record);
}

ServerRecord EngineRig::record(const std::string& name) const {
    // A name not in the list yields a default record rather than failing.
    return context.serverList.lookupServer(name).value_or(ServerRecord{});
}

void EngineRig::serveScript(ReplyScript script, std::chrono::microseconds offset,
                            std::uint32_t roundTripMs) {
    // The server reads the request half way through the round trip.
    network.setOneWayDelay(
        [roundTripMs] { return std::chrono::microseconds{std::int64_t{roundTripMs} * 500}; });
    // The server time is read when the request arrives: with roundTripMs 40 each way takes 20000
    // µs, so the reply holds the send time plus 20 ms plus offset.
    network.setUdpServer([this, script, offset](const IpAddress&, std::uint16_t,
                                                std::span<const std::byte> request) {
        return scriptedReplies(script, request, clock.nowUtc() + offset);
    });
}

void EngineRig::answerPings() {
    const FakeNetwork::IcmpKind raw{true, std::nullopt};
    network.setIcmp(raw, [raw](std::span<const std::byte> request) {
        // On loopback a raw socket first sees its own request.
        Datagram own(20, std::byte{0});
        // Only the version byte is set, so this copy is the request behind a bare header, listed
        // before the echo reply.
        own[0] = std::byte{0x45};
        own.insert(own.end(), request.begin(), request.end());
        return std::vector<Datagram>{own, FakeNetwork::echoReplyFor(request, raw)};
    });
}

Ipv4Address testAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    const std::uint8_t bytes[4] = {a, b, c, d};
    Ipv4Address address = 0;
    // The bytes go to memory in argument order, whatever the host's byte order.
    std::memcpy(&address, bytes, 4);
    return address;
}

} // namespace quorvex::testing

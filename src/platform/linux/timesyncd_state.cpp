// Properties.GetAll on /org/freedesktop/timesync1, without starting timesyncd.

#include "platform/linux/timesyncd_state.h"

#include "platform/linux/bus_call.h"
#include "platform/linux/systemd_unit_query.h"

#include <arpa/inet.h>
#include <cstring>
#include <sys/socket.h>

namespace quorvex {

using namespace std::chrono;

namespace {

constexpr const char* Timesyncd = "org.freedesktop.timesync1";
constexpr const char* TimesyncdPath = "/org/freedesktop/timesync1";
constexpr const char* TimesyncdInterface = "org.freedesktop.timesync1.Manager";
// The kernel's frequency unit: ppm with a 16-bit binary fraction.
constexpr double ScaledPpm = 65536.0;

// Copies text for display with every byte below a space and DEL turned into '?'. Bytes of 0x80 and
// above are kept, and a null pointer gives an empty string.
std::string printable(const char* text) {
    std::string out;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        out += static_cast<unsigned char>(*c) >= ' ' && *c != 0x7f ? *c : '?';
    }
    return out;
}

// Reads the (iay) structure of ServerAddress: an address family and its raw bytes. Any read
// failure, or a byte count that does not match the family (4 for IPv4, 16 for IPv6), gives an
// empty string.
std::string addressText(sd_bus_message* m) {
    std::int32_t family = 0;
    const void* bytes = nullptr;
    std::size_t size = 0;
    if (sd_bus_message_enter_container(m, 'r', "iay") < 0 ||
        sd_bus_message_read(m, "i", &family) < 0 ||
        sd_bus_message_read_array(m, 'y', &bytes, &size) < 0 ||
        sd_bus_message_exit_container(m) < 0) {
        return {};
    }
    // INET6_ADDRSTRLEN is room for the longest IPv6 text, so either family fits.
    char text[INET6_ADDRSTRLEN] = {};
    if ((family == AF_INET && size == 4) || (family == AF_INET6 && size == 16)) {
        if (::inet_ntop(family, bytes, text, sizeof text) != nullptr) {
            return text;
        }
    }
    return {};
}

// The last exchange: T1 and T4 on this clock, T2 and T3 on the server's, µs since 1970.
void readMessage(sd_bus_message* m, OtherTimeServiceState& state) {
    // Every field of the NTPMessage structure is read so the reader moves past it in signature
    // order. Only stratum and T1 to T4 are used.
    std::uint32_t leap = 0, version = 0, mode = 0, stratum = 0;
    std::int32_t precision = 0;
    std::uint64_t rootDelay = 0, rootDispersion = 0;
    const void* reference = nullptr;
    std::size_t referenceSize = 0;
    std::uint64_t t1 = 0, t2 = 0, t3 = 0, t4 = 0, packets = 0, jitter = 0;
    int spike = 0;
    // If any read fails, nothing is stored, so state keeps no half-read message.
    if (sd_bus_message_enter_container(m, 'r', "uuuuittayttttbtt") < 0 ||
        sd_bus_message_read(m, "uuuuitt", &leap, &version, &mode, &stratum, &precision, &rootDelay,
                            &rootDispersion) < 0 ||
        sd_bus_message_read_array(m, 'y', &reference, &referenceSize) < 0 ||
        sd_bus_message_read(m, "ttttbtt", &t1, &t2, &t3, &t4, &spike, &packets, &jitter) < 0 ||
        sd_bus_message_exit_container(m) < 0) {
        return;
    }
    if (t1 == 0 || t4 == 0) {
        return; // no answer yet
    }
    state.stratum = static_cast<int>(stratum);
    // The unsigned subtraction wraps and the cast turns it back into a signed difference. With t4
    // = 1300 and t3 = 1200, the result is -100 rather than a huge positive number.
    const auto signedUs = [](std::uint64_t later, std::uint64_t earlier) {
        return static_cast<std::int64_t>(later - earlier);
    };
    // Positive: the server was ahead, so this clock was behind.
    const std::int64_t offsetUs = (signedUs(t2, t1) + signedUs(t3, t4)) / 2;
    // The usual NTP offset. With t1 = 1000, t2 = 1600, t3 = 1700 and t4 = 1300, it is (600 + 400)
    // / 2 = 500 µs, so the local clock was 500 µs behind.
    state.offset = duration_cast<nanoseconds>(microseconds{offsetUs});
    // Whole seconds, truncated: the time of the last answer on this clock.
    state.lastUpdateUtc = static_cast<std::int64_t>(t4 / 1'000'000);
}

} // namespace

// Every return carries the kind and the name. Each failure before the properties are read sets
// unreadable and returns at once.
OtherTimeServiceState readTimesyncdState(sd_bus* bus, const std::stop_token& stop) {
    OtherTimeServiceState state;
    state.kind = OtherTimeServiceKind::Timesyncd;
    state.name = "systemd-timesyncd";

    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, Timesyncd, TimesyncdPath,
                                       "org.freedesktop.DBus.Properties", "GetAll") < 0) {
        state.unreadable = "could not build the call";
        return state;
    }
    const BusMessagePtr call(raw);
    // With auto-start off, the bus does not launch timesyncd just to answer. When timesyncd is not
    // running, the call fails and that failure becomes unreadable.
    sd_bus_message_set_auto_start(raw, 0);
    if (sd_bus_message_append(raw, "s", TimesyncdInterface) < 0) {
        state.unreadable = "could not build the call";
        return state;
    }
    const BusCallResult result = callAndWait(bus, raw, QueryTimeoutUs, stop);
    sd_bus_message* m = result.reply.get();
    // The reason is chosen in order: the bus's own error text, then "withdrawn" on a stop request,
    // then the text for the negated system error code.
    if (!m) {
        state.unreadable = !result.errorMessage.empty() ? result.errorMessage
                           : result.cancelled           ? "withdrawn"
                                                        : std::strerror(-result.systemError);
        return state;
    }
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) {
        state.unreadable = "an answer of the wrong shape";
        return state;
    }
    // Each a{sv} entry is entered in turn. A return of 0 marks the end of the array.
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        char type = 0;
        const char* contents = nullptr;
        // If the name or the variant's signature cannot be read, the loop stops and the state
        // keeps what was read so far.
        if (sd_bus_message_read(m, "s", &name) < 0 ||
            sd_bus_message_peek_type(m, &type, &contents) < 0 || contents == nullptr) {
            break;
        }
        const std::string property = name;
        const std::string signature = contents;
        bool taken = false;
        // A property is taken only when both its name and its exact signature match. Anything
        // else, or a read that fails, is skipped so the reader reaches the end of the variant.
        if (sd_bus_message_enter_container(m, 'v', contents) >= 0) {
            if (property == "ServerName" && signature == "s") {
                const char* server = nullptr;
                if (sd_bus_message_read(m, "s", &server) >= 0) {
                    state.server = printable(server);
                    taken = true;
                }
            } else if (property == "ServerAddress" && signature == "(iay)") {
                state.serverAddress = addressText(m);
                taken = true;
            } else if (property == "PollIntervalUSec" && signature == "t") {
                std::uint64_t us = 0;
                // A zero interval is not stored, so pollInterval stays empty.
                if (sd_bus_message_read(m, "t", &us) >= 0 && us > 0) {
                    state.pollInterval = duration_cast<seconds>(microseconds{us});
                    taken = true;
                }
            } else if (property == "NTPMessage" && signature == "(uuuuittayttttbtt)") {
                readMessage(m, state);
                taken = true;
            } else if (property == "Frequency" && signature == "x") {
                // Example: a Frequency of 65536 gives a driftPpm of -1.0, which means the clock
                // runs 1 ppm slow by itself.
                std::int64_t frequency = 0;
                if (sd_bus_message_read(m, "x", &frequency) >= 0) {
                    // What the kernel is told to add; the clock by itself runs the other way.
                    state.driftPpm = -static_cast<double>(frequency) / ScaledPpm;
                    taken = true;
                }
            }
            if (!taken) {
                sd_bus_message_skip(m, contents);
            }
            sd_bus_message_exit_container(m);
        }
        // If the dictionary entry cannot be closed, the reader's position is unknown, so reading
        // stops.
        if (sd_bus_message_exit_container(m) < 0) {
            break;
        }
    }
    // When only the address is known, it stands as the server. serverAddress is cleared so
    // serverWords does not print it twice.
    if (state.server.empty() && !state.serverAddress.empty()) {
        state.server = state.serverAddress;
        state.serverAddress.clear();
    }
    return state;
}

} // namespace quorvex

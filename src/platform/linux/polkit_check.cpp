// One asynchronous CheckAuthorization and the reading of its answer.

#include "platform/linux/polkit_check.h"

#include <cerrno>
#include <cstring>

namespace quorvex {

namespace {

constexpr const char* Polkit = "org.freedesktop.PolicyKit1";
// AllowUserInteraction in CheckAuthorization's flags.
constexpr std::uint32_t AllowUserInteraction = 1;
// µs. Without a password dialog polkit answers at once; with one, the user
// may take a while to type.
constexpr std::uint64_t QuickAnswerUs = 25'000'000;
constexpr std::uint64_t PasswordAnswerUs = 300'000'000;

// Builds CheckAuthorization(subject, action, details, flags, cancellation id);
// a negative errno on failure.
int newQuestion(sd_bus* bus, sd_bus_message* call, const char* action, bool interactive,
                sd_bus_message** question) {
    const char* sender = sd_bus_message_get_sender(call);
    if (sender == nullptr) {
        return -EBADMSG;
    }
    int r = sd_bus_message_new_method_call(
        bus, question, Polkit, "/org/freedesktop/PolicyKit1/Authority",
        "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
    if (r < 0) {
        return r;
    }
    // The caller as polkit knows it: by its unique name on the bus, which
    // polkit resolves to a process and a user itself.
    r = sd_bus_message_append(*question, "(sa{sv})sa{ss}us", "system-bus-name", 1, "name", "s",
                              sender, action, 0, interactive ? AllowUserInteraction : 0u, "");
    if (r < 0) {
        sd_bus_message_unref(*question);
        *question = nullptr;
    }
    return r;
}

bool unknownService(const sd_bus_error* error) {
    return sd_bus_error_has_names(error, SD_BUS_ERROR_SERVICE_UNKNOWN,
                                  SD_BUS_ERROR_NAME_HAS_NO_OWNER) != 0;
}

PolkitVerdict readAnswer(sd_bus_message* reply) {
    PolkitVerdict verdict;
    if (sd_bus_message_is_method_error(reply, nullptr) != 0) {
        const sd_bus_error* error = sd_bus_message_get_error(reply);
        verdict.polkitMissing = unknownService(error);
        verdict.error = std::string(error && error->message ? error->message : "no answer");
        return verdict;
    }
    int authorized = 0;
    int challenge = 0;
    if (sd_bus_message_enter_container(reply, 'r', "bba{ss}") < 0 ||
        sd_bus_message_read(reply, "bb", &authorized, &challenge) < 0 ||
        sd_bus_message_enter_container(reply, 'a', "{ss}") < 0) {
        verdict.error = "polkit's answer could not be read";
        return verdict;
    }
    bool dismissed = false;
    const char* key = nullptr;
    const char* value = nullptr;
    while (sd_bus_message_read(reply, "{ss}", &key, &value) > 0) {
        if (std::strcmp(key, "polkit.dismissed") == 0 && std::strcmp(value, "true") == 0) {
            dismissed = true;
        }
    }
    if (authorized != 0) {
        verdict.kind = PolkitVerdict::Kind::Authorized;
    } else if (dismissed) {
        verdict.kind = PolkitVerdict::Kind::Dismissed;
    } else if (challenge != 0) {
        verdict.kind = PolkitVerdict::Kind::Challenge;
    } else {
        verdict.kind = PolkitVerdict::Kind::Denied;
    }
    return verdict;
}

} // namespace

PolkitCheck::PolkitCheck(EventLoop& loop, sd_bus* bus, sd_bus_message* call, const char* action,
                         bool interactive, Done done)
    : m_done(std::move(done)) {
    sd_bus_message* question = nullptr;
    int r = newQuestion(bus, call, action, interactive, &question);
    if (r >= 0) {
        r = sd_bus_call_async(bus, &m_slot, question, onReply, this,
                              interactive ? PasswordAnswerUs : QuickAnswerUs);
        sd_bus_message_unref(question);
    }
    if (r < 0) {
        m_slot = nullptr;
        m_failure = loop.addTimer(std::chrono::microseconds{0}, [this, r] {
            m_failure.reset();
            PolkitVerdict verdict;
            verdict.error = std::strerror(-r);
            finish(verdict);
        });
    }
}

PolkitCheck::~PolkitCheck() {
    // Unreferencing the slot takes the callback off the connection: a late
    // answer finds nobody.
    sd_bus_slot_unref(m_slot);
}

int PolkitCheck::onReply(sd_bus_message* reply, void* userdata, sd_bus_error*) noexcept {
    auto* self = static_cast<PolkitCheck*>(userdata);
    try {
        self->finish(readAnswer(reply));
    } catch (...) {
        // Nothing may leave a callback of sd-bus; the caller's call then
        // goes without an answer and times out.
    }
    return 0;
}

void PolkitCheck::finish(const PolkitVerdict& verdict) {
    // A copy, called last: it may destroy this.
    const Done done = m_done;
    if (done) {
        done(verdict);
    }
}

} // namespace quorvex

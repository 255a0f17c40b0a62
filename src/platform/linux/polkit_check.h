#pragma once
// Asks polkit whether the sender of a method call may do an action, without
// waiting: CheckAuthorization on org.freedesktop.PolicyKit1.Authority with the
// caller as a system-bus-name subject, sent on the connection the call came
// in on. The answer arrives as that connection is processed on the loop, so
// a service keeps working while polkit asks someone for a password.

#include "platform/event_loop.h"

#include <functional>
#include <string>
#include <systemd/sd-bus.h>

namespace quorvex {

struct PolkitVerdict {
    enum class Kind {
        Authorized,
        // Not without a password: one was not allowed, or (allowed) no
        // password agent was there to ask for it.
        Challenge,
        Denied,
        Dismissed, // the password dialog was closed
        Failed,    // polkit did not answer; error says why
    };
    Kind kind = Kind::Failed;
    std::string error;
    // polkit is not running at all.
    bool polkitMissing = false;
};

class PolkitCheck {
public:
    using Done = std::function<void(const PolkitVerdict&)>;

    // interactive: the caller allowed a password dialog (its message's
    // ALLOW_INTERACTIVE_AUTHORIZATION flag). done runs on loop once polkit
    // has answered, or the question could not be asked; it may destroy
    // this check. bus must be attached to loop.
    PolkitCheck(EventLoop& loop, sd_bus* bus, sd_bus_message* call, const char* action,
                bool interactive, Done done);
    // Withdraws the question: done is never called.
    ~PolkitCheck();
    PolkitCheck(const PolkitCheck&) = delete;
    PolkitCheck& operator=(const PolkitCheck&) = delete;

private:
    static int onReply(sd_bus_message* reply, void* userdata, sd_bus_error* error) noexcept;
    void finish(const PolkitVerdict& verdict);

    Done m_done;
    sd_bus_slot* m_slot = nullptr;
    // A question that could not even be sent is answered at the loop's
    // next turn, as any answer is.
    EventLoop::Handle m_failure;
};

} // namespace quorvex

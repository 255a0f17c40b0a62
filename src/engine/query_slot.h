#pragma once
// At most one query works at a time, whichever of the cycle or the server
// test started it: one that finds the slot taken waits its turn. Everything
// here happens on the loop's thread.

#include "platform/event_loop.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace quorvex {

class QuerySlot {
public:
    // Holds the slot, or a place in the queue for it; destroying it gives the
    // slot to the next in line, or leaves the queue.
    class Claim {
    public:
        Claim(QuerySlot& slot, std::uint64_t id) : m_slot(slot), m_id(id) {}
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        QuerySlot& m_slot;
        std::uint64_t m_id;
    };

    explicit QuerySlot(EventLoop& loop) : m_loop(loop) {}

    // granted runs on the loop once the slot is this claim's: soon when it is
    // free, else when the claims before it have gone. Never within this call.
    std::unique_ptr<Claim> claim(std::function<void()> granted);
    bool busy() const { return m_holder != 0 || !m_waiting.empty(); }

private:
    struct Waiting {
        std::uint64_t id;
        std::function<void()> granted;
    };

    void release(std::uint64_t id);
    void grantNext();

    EventLoop& m_loop;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_holder = 0; // 0: free
    std::deque<Waiting> m_waiting;
    EventLoop::Handle m_grantTimer;
};

} // namespace quorvex

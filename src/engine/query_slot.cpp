/*
 * Serializes queries on the event loop: claim() queues a callback and, when the slot is free,
 * schedules grantNext() through a zero-delay timer, which hands the slot to the front of the
 * queue. Destroying a Claim either frees the slot and schedules the next grant or removes its
 * queued entry.
 */
#include "engine/query_slot.h"

#include <algorithm>

namespace quorvex {

QuerySlot::Claim::~Claim() {
    m_slot.release(m_id);
}

std::unique_ptr<QuerySlot::Claim> QuerySlot::claim(std::function<void()> granted) {
    // Ids start at 1, so 0 in m_holder means free.
    const std::uint64_t id = m_nextId++;
    m_waiting.push_back({id, std::move(granted)});
    if (m_holder == 0 && !m_grantTimer) {
        m_grantTimer = m_loop.addTimer(std::chrono::microseconds{0}, [this] { grantNext(); });
    }
    return std::make_unique<Claim>(*this, id);
}

void QuerySlot::release(std::uint64_t id) {
    if (m_holder == id) {
        m_holder = 0;
        // Through the loop: the next query must not start inside the
        // destruction of the last one.
        if (!m_waiting.empty() && !m_grantTimer) {
            m_grantTimer = m_loop.addTimer(std::chrono::microseconds{0}, [this] { grantNext(); });
        }
        return;
    }
    std::erase_if(m_waiting, [id](const Waiting& w) { return w.id == id; });
}

void QuerySlot::grantNext() {
    m_grantTimer.reset();
    if (m_holder != 0 || m_waiting.empty()) {
        return;
    }
    Waiting next = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_holder = next.id;
    next.granted();
}

} // namespace quorvex

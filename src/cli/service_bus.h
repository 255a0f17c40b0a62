#pragma once
// The time service on the system bus: the name example.velmarin.Quorvex1 and
// the object /example/velmarin/Quorvex1 with the interface
// example.velmarin.Quorvex1.Service (contrib/example.velmarin.Quorvex1.xml
// describes it), served through sd-bus on the service's own loop. The
// properties show the TimeService's state and announce their changes, a few
// at a time; each method that changes anything asks polkit first, without
// waiting, and answers once polkit has. Where the bus cannot be reached or
// the name not owned, it says so once, and the service keeps the clock
// without it.

#include "cli/service_refusal.h"
#include "engine/time_service.h"
#include "engine/time_service_observer.h"
#include "platform/background_task.h"
#include "platform/event_loop.h"
#include "platform/linux/bus_call.h"
#include "platform/linux/polkit_check.h"
#include "platform/linux/sd_bus_loop_attachment.h"
#include "platform/linux/system_bus.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <systemd/sd-bus.h>
#include <vector>

namespace quorvex::cli {

class ServiceBus : public TimeServiceObserver {
public:
    static constexpr const char* BusName = "example.velmarin.Quorvex1";
    static constexpr const char* ObjectPath = "/example/velmarin/Quorvex1";
    static constexpr const char* Interface = "example.velmarin.Quorvex1.Service";

    // How it tells what happened to it: a journal priority (SD_INFO...) and the words.
    using Tell = std::function<void(const char* priority, const std::string& text)>;

    // busAddress: the bus to use instead of the system bus (a test's); the
    // system bus is then never tried.
    ServiceBus(TimeService& service, EventLoop& loop, std::optional<std::string> busAddress,
               Tell tell);
    // Leaves the bus; calls still waiting for polkit go unanswered.
    ~ServiceBus() override;
    ServiceBus(const ServiceBus&) = delete;
    ServiceBus& operator=(const ServiceBus&) = delete;

    // Connects, offers the object and asks for the name; the name's owner
    // is told when the bus answers.
    void start();

private:
    // A method call waiting for polkit, for the words of a refusal, or for
    // its server test to end.
    struct PendingCall {
        std::uint64_t id = 0;
        BusMessagePtr call;
        ServiceAction action = ServiceAction::Configure;
        bool interactive = false;
        // What the call does once allowed; it answers the call through
        // replyTo, now or later.
        std::function<void(std::uint64_t id)> act;
        std::unique_ptr<PolkitCheck> check;
        std::unique_ptr<BackgroundTask> standing;
        EventLoop::Handle test;
    };

    // TimeServiceObserver
    void statusChanged(const std::string& text) override;
    void updateStarted() override;
    void updateFinished(const std::optional<UpdateOutcome>& outcome) override;
    void serversChanged() override;
    void updateSettingsChanged() override;
    void logSettingsChanged() override;
    void statisticsChanged() override;
    void driftHistoryChanged() override;
    void eventsChanged() override;
    void nextUpdateChanged() override;

    // Properties changed: announced together at the loop's next turn.
    void changed(const char* property);
    void announceChanges();
    void nameRequested(sd_bus_message* reply);
    void connectionLost();

    // Method calls.
    static const sd_bus_vtable* vtable();
    static int onUpdateNow(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept;
    static int onSetServer(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept;
    static int onRemoveServer(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept;
    static int onTestServer(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept;
    static int onSetUpdateSettings(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept;
    static int onSetLogSettings(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept;
    static int onClearStatistics(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept;
    static int onClearEvents(sd_bus_message* m, void* userdata, sd_bus_error* error) noexcept;
    static int getProperty(sd_bus* bus, const char* path, const char* interface,
                           const char* property, sd_bus_message* reply, void* userdata,
                           sd_bus_error* error) noexcept;
    int appendProperty(const std::string& property, sd_bus_message* reply) const;

    // Asks polkit for action on behalf of call; act runs once it allows.
    // The method handler's return value.
    int authorize(sd_bus_message* call, ServiceAction action,
                  std::function<void(std::uint64_t id)> act);
    void judged(std::uint64_t id, const PolkitVerdict& verdict);
    void refuse(std::uint64_t id, const PolkitVerdict& verdict, const CallerStanding& standing);
    sd_bus_message* callOf(std::uint64_t id) const;
    // Answers a pending call with the outcome of a change, and forgets it.
    void replyChange(std::uint64_t id, const TimeService::ChangeResult& result);
    void replyTestOutcome(std::uint64_t id, const TimeService::TestOutcome& outcome);
    void replyError(std::uint64_t id, const char* name, const std::string& message);
    void forget(std::uint64_t id);
    // SetUpdateSettings and SetLogSettings: the section as given over the
    // one in effect (get), checked by read, and set once polkit allows it.
    template <typename Section, typename Get, typename Set>
    int setSection(sd_bus_message* m, sd_bus_error* error,
                   std::string (*read)(sd_bus_message*, Section&), Get get, Set set);

    TimeService& m_service;
    EventLoop& m_loop;
    std::optional<std::string> m_busAddress;
    Tell m_tell;
    SdBusPtr m_bus;
    std::unique_ptr<SdBusLoopAttachment> m_attachment;
    BusSlotPtr m_objectSlot;
    BusSlotPtr m_nameSlot;
    bool m_observing = false;

    std::map<std::uint64_t, std::unique_ptr<PendingCall>> m_pending;
    std::uint64_t m_nextCall = 1;
    // Parts of calls that have ended inside their own callbacks; they go at
    // the loop's next turn.
    std::vector<std::unique_ptr<PendingCall>> m_retired;
    EventLoop::Handle m_retireTimer;

    std::vector<const char*> m_changed;
    EventLoop::Handle m_announceTimer;
    double m_announcedFrequency = 0.0;
};

} // namespace quorvex::cli

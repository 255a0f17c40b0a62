#pragma once
// Base of the six pages of the tab view. A page validates its fields before
// the user may leave it, and may validate quietly (no message boxes) while it
// refreshes itself or is being destroyed.

#include "app/app_services.h"
#include "app/service_front.h"

#include <QString>
#include <QWidget>
#include <memory>

namespace quorvex {
class TickSubscriber;
}

namespace quorvex::ui {

class CTabPage : public QWidget {
    Q_OBJECT

public:
    explicit CTabPage(AppServices& services, QWidget* parent = nullptr);
    ~CTabPage() override;

    // Whether the user may switch to another tab. Default: IsPageValid().
    virtual bool CanLeavePage();
    // True when ValidatePage() returns 0.
    virtual bool IsPageValid();
    // Checks the fields and takes them over; 0 when all are good, else the id of
    // the first bad field (after telling the user unless validation is quiet,
    // and with the focus moved to that field). Default: 0.
    virtual int ValidatePage();

    bool quietValidation() const { return m_quietValidation; }
    void setQuietValidation(bool quiet) { m_quietValidation = quiet; }

    // The page's initialisation, run once by the tab view after every page exists.
    virtual void initialisePage() {}
    // Run once by the tab view at shut-down, before the pages are destroyed:
    // pages that keep settings save them here.
    virtual void finalisePage() {}
    // The tick's notification (1 every tick, 2 once after a cycle ended),
    // delivered on the user-interface thread through the event queue.
    virtual void onTimer(int identifier);

    AppServices& services() const { return m_services; }
    // What the page shows and edits of the time keeping.
    ServiceFront& front() const { return *m_services.front; }

protected:
    // Registers the page for the tick's notifications (subscribeTicks).
    void subscribeTicks();
    // Shows a validation message unless validation is quiet; moves the focus to
    // field in either case.
    void reportInvalidField(QWidget* field, const QString& title, const QString& text);

private:
    AppServices& m_services;
    bool m_quietValidation = false;
    std::shared_ptr<TickSubscriber> m_tickSubscription;
};

} // namespace quorvex::ui

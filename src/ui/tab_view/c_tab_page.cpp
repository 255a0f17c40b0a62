/*
 * Base behaviour of the tab pages: validation passes by default, and the engine's tick
 * notifications are relayed to onTimer on the user-interface thread. The subscriber holds only a
 * QPointer to its page, so a page that is deleted receives no call from it.
 */
#include "tab_view/c_tab_page.h"

#include "app/message_prompter.h"
#include "engine/tick_subscriber.h"

#include <QMetaObject>
#include <QPointer>

namespace quorvex::ui {

namespace {

// Hands the timer's notification to the page through the event queue, so the
// tick never waits for a page; a page that is gone gets nothing.
class PageTickSubscriber : public TickSubscriber {
public:
    explicit PageTickSubscriber(CTabPage* page) : m_page(page) {}
    void postTimer(int identifier) override {
        if (CTabPage* page = m_page.data()) {
            // A second guard is needed because the call runs later: the page may be deleted
            // between posting and delivery.
            QPointer<CTabPage> guard(page);
            QMetaObject::invokeMethod(
                page,
                [guard, identifier] {
                    if (guard) {
                        guard->onTimer(identifier);
                    }
                },
                Qt::QueuedConnection);
        }
    }

private:
    QPointer<CTabPage> m_page;
};

} // namespace

CTabPage::CTabPage(AppServices& services, QWidget* parent)
    : QWidget(parent), m_services(services) {}

CTabPage::~CTabPage() = default;

bool CTabPage::CanLeavePage() {
    return IsPageValid();
}

bool CTabPage::IsPageValid() {
    return ValidatePage() == 0;
}

int CTabPage::ValidatePage() {
    return 0;
}

void CTabPage::onTimer(int) {}

void CTabPage::subscribeTicks() {
    if (!m_tickSubscription) {
        // One subscriber per page, made on the first call; later calls pass the same object to the
        // front again.
        m_tickSubscription = std::make_shared<PageTickSubscriber>(this);
    }
    front().subscribeTicks(m_tickSubscription);
}

void CTabPage::reportInvalidField(QWidget* field, const QString& title, const QString& text) {
    if (!m_quietValidation) {
        m_services.prompter.inform(this, title, text);
    }
    // The focus moves even when validation is quiet, so the bad field is still the one the user
    // lands on.
    if (field) {
        field->setFocus();
    }
}

} // namespace quorvex::ui

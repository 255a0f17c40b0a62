#pragma once
// The tab strip and its six pages. Leaving a page asks the page first
// (CanLeavePage); a refusal keeps the selection whatever asked for the switch.
// Ctrl+Tab and Ctrl+Shift+Tab cycle through the tabs; Enter and Escape never
// reach a page or one of the program's own dialogs (message boxes excepted),
// so that no page or dialog acts on them by accident.

#include "tab_view/page_factory.h"

#include <QWidget>
#include <vector>

class QTabWidget;
class QKeyEvent;

namespace quorvex::ui {

class CTabPage;

class CTabView : public QWidget {
    Q_OBJECT

public:
    CTabView(AppServices& services, const PageFactory& factory, QWidget* parent = nullptr);
    ~CTabView() override;

    // Runs each page's initialisation once, in tab order. The caller loads the
    // records first.
    void initialisePages();
    // Lets each page save what it keeps, once, in tab order.
    void finalisePages();

    int count() const;
    int currentIndex() const;
    CTabPage* page(int index) const;
    CTabPage* currentPage() const;
    QString title(int index) const;
    QTabWidget* tabs() const { return m_tabs; }

    // Switches to index if the current page lets the user leave it; true when
    // index is the current tab afterwards.
    bool selectTab(int index);
    // Ctrl+Tab / Ctrl+Shift+Tab; true when the key was consumed.
    bool handleViewKey(QKeyEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void onCurrentChanged(int index);
    void showCurrentPage();
    bool isDroppedKey(QObject* receiver, const QKeyEvent* event) const;

    QTabWidget* m_tabs = nullptr;
    std::vector<PageEntry> m_pages;
    int m_current = -1;
    bool m_switching = false;
    bool m_initialised = false;
    bool m_finalised = false;
};

} // namespace quorvex::ui

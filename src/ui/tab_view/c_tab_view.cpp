#include "tab_view/c_tab_view.h"

#include "tab_view/c_tab_page.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace quorvex::ui {

CTabView::CTabView(AppServices& services, const PageFactory& factory, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tabView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->tabBar()->setObjectName(QStringLiteral("tabBar"));
    // Every tab shows in the strip; the window is as wide as they need.
    m_tabs->setUsesScrollButtons(false);
    layout->addWidget(m_tabs);

    m_pages = (factory ? factory : PageFactory(createPages))(services, m_tabs);
    for (const PageEntry& entry : m_pages) {
        m_tabs->addTab(entry.page, entry.title);
    }
    m_current = m_tabs->currentIndex();

    // Every key press of the program, and every click on the tab strip, passes
    // the view first: clicks are vetted before the tab strip sees them. Any
    // other way the tab strip may change its selection (arrow keys while it
    // has the focus) is vetted afterwards and undone on refusal.
    qApp->installEventFilter(this);
    connect(m_tabs, &QTabWidget::currentChanged, this, &CTabView::onCurrentChanged);
    setFocusPolicy(Qt::StrongFocus);
}

CTabView::~CTabView() {
    qApp->removeEventFilter(this);
}

void CTabView::initialisePages() {
    if (m_initialised) {
        return;
    }
    m_initialised = true;
    for (const PageEntry& entry : m_pages) {
        entry.page->initialisePage();
    }
}

void CTabView::finalisePages() {
    if (m_finalised || !m_initialised) {
        return;
    }
    m_finalised = true;
    for (const PageEntry& entry : m_pages) {
        entry.page->finalisePage();
    }
}

int CTabView::count() const {
    return static_cast<int>(m_pages.size());
}

int CTabView::currentIndex() const {
    return m_current;
}

CTabPage* CTabView::page(int index) const {
    if (index < 0 || index >= count()) {
        return nullptr;
    }
    return m_pages[static_cast<std::size_t>(index)].page;
}

CTabPage* CTabView::currentPage() const {
    return page(m_current);
}

QString CTabView::title(int index) const {
    if (index < 0 || index >= count()) {
        return {};
    }
    return m_pages[static_cast<std::size_t>(index)].title;
}

bool CTabView::selectTab(int index) {
    if (index < 0 || index >= count()) {
        return false;
    }
    if (index == m_current) {
        return true;
    }
    if (CTabPage* leaving = currentPage(); leaving && !leaving->CanLeavePage()) {
        return false;
    }
    m_switching = true;
    m_tabs->setCurrentIndex(index);
    m_switching = false;
    m_current = index;
    showCurrentPage();
    return true;
}

void CTabView::onCurrentChanged(int index) {
    if (m_switching || index == m_current) {
        return;
    }
    // The tab bar changed its selection on its own: ask the page that was shown.
    CTabPage* leaving = currentPage();
    if (leaving && !leaving->CanLeavePage()) {
        const QSignalBlocker blocker(m_tabs);
        m_switching = true;
        m_tabs->setCurrentIndex(m_current);
        m_switching = false;
        return;
    }
    m_current = index;
    showCurrentPage();
}

void CTabView::showCurrentPage() {
    CTabPage* shown = currentPage();
    if (!shown) {
        return;
    }
    shown->raise();
    // Back to the field that had the focus on this page, else its first field.
    QWidget* target = shown->focusWidget();
    if (!target) {
        for (QWidget* w = shown->nextInFocusChain(); w && w != shown; w = w->nextInFocusChain()) {
            if (shown->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()) {
                target = w;
                break;
            }
        }
    }
    (target ? target : static_cast<QWidget*>(shown))->setFocus(Qt::OtherFocusReason);
}

void CTabView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Tab and Shift+Tab pass through the view: handing the focus back to the
    // page here would keep the keyboard on the page's last control for good.
    if (event->reason() == Qt::TabFocusReason) {
        focusNextChild();
        return;
    }
    if (event->reason() == Qt::BacktabFocusReason) {
        focusPreviousChild();
        return;
    }
    showCurrentPage();
}

bool CTabView::handleViewKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (!tab || !(mods & Qt::ControlModifier) || count() == 0) {
        return false;
    }
    const bool backwards = (mods & Qt::ShiftModifier) || event->key() == Qt::Key_Backtab;
    const int n = count();
    const int target = backwards ? (n + m_current - 1) % n : (m_current + 1) % n;
    selectTab(target);
    return true;
}

bool CTabView::isDroppedKey(QObject* receiver, const QKeyEvent* event) const {
    const int key = event->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) {
        return false;
    }
    QWidget* window = widget->window();
    // Message boxes keep their keys, and so do the toolkit's own pop-ups (an
    // open drop-down list, a menu), which close or choose with them.
    if (qobject_cast<QMessageBox*>(window) || window->windowType() == Qt::Popup) {
        return false;
    }
    return true;
}

bool CTabView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tabs->tabBar() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const int index = m_tabs->tabBar()->tabAt(mouse->position().toPoint());
            if (index >= 0 && index != m_current) {
                selectTab(index);
                return true;
            }
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    if (isDroppedKey(watched, key)) {
        return true;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only while the view's own window has the key: never behind a dialog.
    return widget && widget->window() == window() && handleViewKey(key);
}

} // namespace quorvex::ui

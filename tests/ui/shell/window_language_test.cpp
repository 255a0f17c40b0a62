// The window's language and locale: every text it shows is in the German
// catalogue, every labelled control has a keyboard letter of its own, and
// times and dates follow the user's locale.
#include "app/locale_formats.h"
#include "app/server_test.h"
#include "app/ui_translations.h"
#include "engine/engine_context.h"
#include "engine/status_formats.h"
#include "main_frame/c_clock_status_bar.h"
#include "main_frame/c_main_frame.h"
#include "pages/dialog_advanced.h"
#include "pages/dialog_test_server.h"
#include "pages/dialog_time_zone.h"
#include "tab_view/c_tab_view.h"
#include "ui/pages/page_test_support.h"
#include "ui/shell/shell_fixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace quorvex::ui::testing {
namespace {

// Texts that read the same in German: names, units and words the two
// languages share.
const std::set<QString> SameInGerman = {
    QStringLiteral("Velmarin Quorvex"),
    QStringLiteral("UTC"),
    QStringLiteral("Status"),
    QStringLiteral("Version"),
    QStringLiteral("ms"),
    QStringLiteral("&OK"),
    QStringLiteral("Name"),
};

// One shown text of a widget, with where it is shown.
struct Shown {
    // Names the source of the text as the owner's object name, a dot and the role, for example
    // "addButton.text"; the German test asserts that this matches the English entry at the same
    // index.
    QString where;
    QString text;
};

// Every text a reader sees on and around the widgets under root: captions,
// buttons, group titles, tab titles, list headers, tooltips and the window's
// title. Values (times, names, figures) are not texts of the program.
std::vector<Shown> shownTexts(QWidget* root) {
    std::vector<Shown> texts;
    // Blank or whitespace-only texts are dropped, so a widget with no tooltip adds nothing for
    // that role.
    const auto add = [&texts](const QObject* owner, const char* role, const QString& text) {
        if (!text.trimmed().isEmpty()) {
            texts.push_back({owner->objectName() + QLatin1Char('.') + QLatin1String(role), text});
        }
    };
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // The root is prepended so that its own tooltip and window title count too. The list order
    // must match between two builds of the same window, because English and German texts are
    // paired by index.
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        add(widget, "toolTip", widget->toolTip());
        // Only windows contribute a title. Here those are the roots themselves: the frame, the
        // tray menu and the two dialogs.
        if (widget->isWindow()) {
            add(widget, "windowTitle", widget->windowTitle());
        }
        // The else-if chain records each widget under a single kind. A button's text is therefore
        // never read a second time as a label.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            add(button, "text", button->text());
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            add(group, "title", group->title());
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                add(tabs, "tab", tabs->tabText(i));
            }
        } else if (auto* list = qobject_cast<QTreeWidget*>(widget)) {
            for (int i = 0; i < list->columnCount(); ++i) {
                add(list, "header", list->headerItem()->text(i));
            }
        } else if (auto* box = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < box->count(); ++i) {
                add(box, "item", box->itemText(i));
            }
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // These show values (a server's name, the seconds left, the time).
            const QString name = label->objectName();
            // A label counts as showing a value when its name ends in "Label", starts with
            // "statusPane" or is "zoneName". For example, "statusPane1" is skipped. "statusLabel"
            // is the one value-shaped name whose text is still checked.
            const bool value = name.endsWith(QLatin1String("Label")) ||
                               name.startsWith(QLatin1String("statusPane")) ||
                               name == QLatin1String("zoneName");
            if (!value || name == QLatin1String("statusLabel")) {
                add(label, "text", label->text());
            }
        }
    }
    return texts;
}

// The keyboard letters of the controls that show under root (a hidden page's
// letters do not count), each with the text that carries it.
std::multimap<int, QString> mnemonics(QWidget* root) {
    // This is a multimap so that two texts carrying the same letter both stay, which is what the
    // letter test counts.
    std::multimap<int, QString> letters;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // Widgets hidden relative to root, such as those on unselected pages, are left out.
        if (!widget->isVisibleTo(root)) {
            continue;
        }
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy()) {
            text = label->text();
        }
        // For example, "&Add" gives Alt+A, and a text without an ampersand gives an empty
        // sequence. The combined int is the key, so "&Add" and "&Apply" collide.
        const QKeySequence letter = QKeySequence::mnemonic(text);
        if (!letter.isEmpty()) {
            letters.emplace(letter[0].toCombined(), text);
        }
    }
    return letters;
}

// Reports a test that never finishes, stays unresponsive, has a zero offset and has no steps, so
// no real server is queried.
class StubServerTest : public ServerTest {
public:
    bool finished() const override { return false; }
    bool handled() const override { return false; }
    QueryStatus status() const override { return QueryStatus::Unresponsive; }
    std::int32_t offsetSeconds() const override { return 0; }
    std::uint16_t offsetMilliseconds() const override { return 0; }
    std::vector<ServerTestStep> steps() const override { return {}; }
    std::optional<QString> stepUnderWay() const override { return std::nullopt; }
};

// The whole window and its two dialogs, built in the language installed now.
struct Window {
    // The frame gets the real pages from createPages, and both dialogs are parented to it. The
    // whole window must be built after a translation is installed for the texts to be in that
    // language.
    explicit Window(UiTestHarness& harness) {
        frame = std::make_unique<CMainFrame>(*harness.services,
                                             std::make_unique<FakeTray>(nullptr, true), createPages,
                                             FrameOptions{false, false});
        advanced = std::make_unique<DialogAdvanced>(harness.prompter,
                                                    AdvancedValues{24, 4, 24, 900}, frame.get());
        testDialog =
            std::make_unique<DialogTestServer>(*harness.services, stub, QStringLiteral("alpha"),
                                               QStringLiteral("192.0.2.1"), 10, frame.get());
    }
    std::vector<QWidget*> roots() const {
        return {frame.get(), frame->trayMenu(), advanced.get(), testDialog.get()};
    }
    // The stub is declared first so that it is destroyed last, after the test dialog that is built
    // with it.
    StubServerTest stub;
    // Members are destroyed in reverse order, so both dialogs go before the frame that parents
    // them.
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<DialogAdvanced> advanced;
    std::unique_ptr<DialogTestServer> testDialog;
};

class WindowLanguageTest : public ::testing::Test {
protected:
    // Removes the installed catalogue so that German does not carry into the next test's widgets.
    void TearDown() override { translations.remove(); }

    UiTestHarness harness;
    UiTranslations translations;
};

TEST_F(WindowLanguageTest, EveryShownTextIsInTheGermanCatalogue) {
    // The English window lives only inside the block, so it is gone before German is installed and
    // the second window is built.
    std::vector<std::vector<Shown>> english;
    {
        Window window(harness);
        for (QWidget* root : window.roots()) {
            english.push_back(shownTexts(root));
        }
    }
    ASSERT_TRUE(translations.install(QLocale(QLocale::German, QLocale::Germany)));
    Window window(harness);
    const std::vector<QWidget*> roots = window.roots();
    int compared = 0;
    // Roots are paired by position in roots(). The size and "where" checks make any text that
    // appears in only one language fail.
    for (std::size_t r = 0; r < roots.size(); ++r) {
        const std::vector<Shown> german = shownTexts(roots[r]);
        ASSERT_EQ(german.size(), english[r].size()) << roots[r]->objectName().toStdString();
        for (std::size_t i = 0; i < german.size(); ++i) {
            const Shown& source = english[r][i];
            ASSERT_EQ(german[i].where.toStdString(), source.where.toStdString());
            // Identical texts pass only if they are listed in SameInGerman.
            if (german[i].text == source.text) {
                EXPECT_TRUE(SameInGerman.count(source.text))
                    << "not translated: " << source.where.toStdString() << " \""
                    << source.text.toStdString() << "\"";
            }
            ++compared;
        }
    }
    // The tray menu's actions are no widgets.
    for (QAction* action : window.frame->trayMenu()->actions()) {
        EXPECT_TRUE(action->text() == QStringLiteral("&Wiederherstellen") ||
                    action->text() == QStringLiteral("&Ausblenden") ||
                    action->text() == QStringLiteral("PC-Uhr jetzt &synchronisieren") ||
                    action->text() == QStringLiteral("&Beenden"))
            << action->text().toStdString();
    }
    // Guards against a vacuous pass, for instance if shownTexts stopped finding widgets.
    EXPECT_GT(compared, 150);
    // So does the engine in the status line.
    harness.context->setStatusText(status_formats::NotReached, "alpha", "10.0.0.1");
    harness.front->tick();
    EXPECT_EQ(window.frame->clockStatusBar()->paneText(0),
              "alpha (10.0.0.1) ist nicht erreichbar.");
    // Qt's own buttons speak German too.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Ja"));
}

TEST_F(WindowLanguageTest, EveryLabelledControlHasALetterOfItsOwnInBothLanguages) {
    std::size_t checkedLetters = 0;
    // English runs first, because an installed catalogue stays in place until TearDown.
    for (const bool german : {false, true}) {
        if (german) {
            ASSERT_TRUE(translations.install(QLocale(QLocale::German, QLocale::Germany)));
        }
        Window window(harness);
        CTabView* view = window.frame->view();
        std::vector<std::pair<QWidget*, QString>> screens = {
            {window.advanced.get(), QStringLiteral("advanced settings")},
            {window.testDialog.get(), QStringLiteral("server test")}};
        for (int page = 0; page < view->count(); ++page) {
            // The tab title with its ampersand removed serves only as the screen's name in failure
            // messages.
            screens.emplace_back(view->page(page), withoutMnemonic(view->title(page)));
        }
        for (const auto& [screen, name] : screens) {
            // Every button and every caption of a field the keyboard reaches.
            for (QWidget* widget : screen->findChildren<QWidget*>()) {
                auto* button = qobject_cast<QAbstractButton*>(widget);
                auto* label = qobject_cast<QLabel*>(widget);
                // A caption needs a letter only when its buddy can take focus.
                const bool captionsAField =
                    label && label->buddy() && label->buddy()->focusPolicy() != Qt::NoFocus;
                const QString text = button ? button->text() : label ? label->text() : QString();
                if ((button || captionsAField) && !text.trimmed().isEmpty()) {
                    EXPECT_FALSE(QKeySequence::mnemonic(text).isEmpty())
                        << (german ? "de: " : "en: ") << text.toStdString();
                }
            }
            // A page shares the window with the tab titles; a dialog is alone.
            std::multimap<int, QString> letters = mnemonics(screen);
            // Pages share the frame's window with the tab bar, so the tab titles' letters join the
            // page's letters. A dialog is checked on its own.
            if (screen->window() == window.frame.get()) {
                for (int tab = 0; tab < view->count(); ++tab) {
                    letters.emplace(QKeySequence::mnemonic(view->title(tab))[0].toCombined(),
                                    view->title(tab));
                }
            }
            checkedLetters += letters.size();
            // Each entry looks up its own key, so a clash is reported once for every text that
            // shares the letter.
            for (auto it = letters.begin(); it != letters.end(); ++it) {
                EXPECT_EQ(letters.count(it->first), 1u)
                    << (german ? "de, " : "en, ") << name.toStdString() << ": "
                    << it->second.toStdString() << " shares its letter";
            }
        }
    }
    // Six screens of the window with the tabs' six letters each, two dialogs,
    // in two languages.
    EXPECT_GT(checkedLetters, 120u);
}

TEST_F(WindowLanguageTest, TimesAndDatesFollowTheLocale) {
    // These fixed inputs make the expected strings exact: 14:05:09 on Sunday 6 December 2026.
    const QTime time(14, 5, 9);
    const QDate date(2026, 12, 6);
    const QLocale german(QLocale::German, QLocale::Germany);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(LocaleFormats::timeWithSeconds(german, time), "14:05:09");
    EXPECT_EQ(LocaleFormats::date(german, date), "So., 6. Dez. 2026");
    EXPECT_EQ(LocaleFormats::shortTime(german, time), "14:05");
    EXPECT_EQ(LocaleFormats::timeWithSeconds(us, time), "2:05:09 PM");
    EXPECT_EQ(LocaleFormats::shortTime(QLocale::c(), time), "14:05");
    EXPECT_EQ(LocaleFormats::date(us, date), "Sun, Dec 06 2026");
    // buildDate reformats a "Dec 06 2026" style string for the locale, for example to "06.12.26"
    // in German. The C locale leaves it as given.
    EXPECT_EQ(LocaleFormats::buildDate(german, "Dec 06 2026"), "06.12.26");
    EXPECT_EQ(LocaleFormats::buildDate(QLocale::c(), "Dec 06 2026"), "Dec 06 2026");
    EXPECT_EQ(LocaleFormats::date(QLocale(QLocale::English, QLocale::UnitedKingdom), date),
              "Sun, 6 Dec 2026");

    // The status bar and the Time/TimeZone page use the user's locale.
    const QLocale before;
    // The German default must be in place while the bar and the page format the clock. It is
    // restored before the checks, so a failed expectation cannot leave German as the default for
    // later tests.
    QLocale::setDefault(german);
    // The harness clock is fixed to the same moment as above, so the bar and page must show the
    // same strings as the direct calls.
    harness.clock.setNow(utcAt(2026, 12, 6, 14, 5, 9));
    CClockStatusBar bar;
    bar.showClock(harness.clock);
    DialogTimeZone page(*harness.services);
    page.refreshClock();
    QLocale::setDefault(before);
    EXPECT_EQ(bar.paneText(1), "14:05:09");
    EXPECT_EQ(bar.paneText(2), "So., 6. Dez. 2026");
    EXPECT_EQ(page.findChild<QLineEdit*>("utcDate")->text(), "So., 6. Dez. 2026");
    // This field carries a "24HR" suffix after the locale's time.
    EXPECT_EQ(page.findChild<QLineEdit*>("utcTime24")->text(), "14:05:09 24HR");
}

} // namespace
} // namespace quorvex::ui::testing

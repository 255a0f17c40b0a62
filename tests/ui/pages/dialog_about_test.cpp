/*
 * Checks the About page as a user meets it: a read-only version line with the product version and
 * a build date and time in a fixed form, a read-only text about the program with its vertical
 * scroll bar always shown, and a text box that keeps no selection, however it was made. Each test
 * gets a fresh page from the fixture, built over the harness services and initialised before any
 * control is looked up by its object name.
 */
#include "pages/dialog_about.h"
#include "quorvex_version.h"
#include "ui/pages/page_test_support.h"
#include "ui/support/ui_test_harness.h"

#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <memory>

namespace quorvex::ui::testing {
namespace {

class DialogAboutTest : public ::testing::Test {
protected:
    // The page is initialised before the text box is looked up, and every test reads the box this
    // finds.
    void SetUp() override {
        page = std::make_unique<DialogAbout>(*h.services);
        page->initialisePage();
        text = control<QTextEdit>(page.get(), "aboutText");
    }

    // Declared before the page, so the harness whose services the page is built over is
    // constructed first and destroyed last.
    UiTestHarness h;
    std::unique_ptr<DialogAbout> page;
    QTextEdit* text = nullptr;
};

TEST_F(DialogAboutTest, VersionLineHasTheProductVersionAndTheBuildStamp) {
    const QString line = textOf(page.get(), "versionLine");
    const QString version = QStringLiteral("%1.%2.%3.%4")
                                .arg(QUORVEX_VERSION_MAJOR)
                                .arg(QUORVEX_VERSION_MINOR)
                                .arg(QUORVEX_VERSION_PATCH)
                                .arg(QUORVEX_VERSION_TWEAK);
    EXPECT_TRUE(line.startsWith("Product Version " + version + "    Build date: "))
        << line.toStdString();
    // Only the shape is checked here, since the version digits were matched above: a three-letter
    // month, a two-digit day and a four-digit year, then two spaces and a two-digit 24-hour time
    // with minutes and seconds.
    static const QRegularExpression form(
        QStringLiteral("^Product Version \\d+\\.\\d+\\.\\d+\\.\\d+    Build date: "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-3]\\d \\d{4}  "
                       "[0-2]\\d:[0-5]\\d:[0-5]\\d$"));
    EXPECT_TRUE(form.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(control<QLineEdit>(page.get(), "versionLine")->isReadOnly());
}

TEST_F(DialogAboutTest, AboutTextIsTheProgramsOwnReadOnlyText) {
    const QString plain = text->toPlainText();
    EXPECT_TRUE(plain.contains("Velmarin Quorvex"));
    EXPECT_TRUE(plain.contains("TCP/IP"));
    EXPECT_TRUE(plain.contains("synchronises"));
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(DialogAboutTest, NoSelectionIsKeptInEitherDirection) {
    // A forward span (anchor 5, cursor 40) and a backward one (anchor 40, cursor 5) must both
    // collapse, and both must leave the cursor at 40, the far end of the span, whether that end
    // was the moving one or the anchor.
    for (const auto& [anchor, position] : {std::pair{5, 40}, std::pair{40, 5}}) {
        QTextCursor cursor = text->textCursor();
        cursor.setPosition(anchor);
        cursor.setPosition(position, QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
        EXPECT_FALSE(text->textCursor().hasSelection());
        EXPECT_EQ(text->textCursor().position(), 40);
    }
    text->selectAll();
    EXPECT_FALSE(text->textCursor().hasSelection());
}

TEST_F(DialogAboutTest, DraggingAcrossTheTextLeavesNoSelection) {
    // The page is sized and shown so the viewport is laid out and the press, the moves and the
    // release all land inside the text.
    page->resize(500, 400);
    page->show();
    QWidget* viewport = text->viewport();
    const QPoint from(10, 10);
    const QPoint to(200, 60);
    // Two moves between the press and the release make this a drag rather than a click.
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(viewport, QPoint(100, 30));
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(text->textCursor().hasSelection());
}

} // namespace
} // namespace quorvex::ui::testing

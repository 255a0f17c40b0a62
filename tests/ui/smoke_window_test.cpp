/*
 * Shows and closes a plain main window to check that the widget toolkit works.
 */
#include <QMainWindow>
#include <gtest/gtest.h>

TEST(Toolkit, OpensAndClosesAWindow) {
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Velmarin Quorvex"));
    window.show();
    EXPECT_TRUE(window.isVisible());
    window.close();
    EXPECT_FALSE(window.isVisible());
}

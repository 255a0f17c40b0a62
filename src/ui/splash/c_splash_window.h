#pragma once
// The start-up picture: the emblem and the product name, 350 x 225 pixels,
// centred on the screen for 750 ms. Clicks and keys do not dismiss it; only
// its timer does. It closes and deletes itself.

#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace quorvex::ui {

class CSplashWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int Width = 350;  // pixels
    static constexpr int Height = 225; // pixels
    static constexpr int ShownMs = 750;

    CSplashWindow();

    // False when the emblem could not be loaded: then the splash is not shown.
    bool hasPicture() const;
    // The picture; a null pixmap when the emblem cannot be loaded.
    static QPixmap renderPicture();

signals:
    // Emitted just before the window goes, so the owner can repaint.
    void hidden();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap m_picture;
    QTimer m_timer;
};

} // namespace quorvex::ui

/*
 * A frameless, always-on-top start-up window. renderPicture paints its look once, at construction,
 * into a pixmap that paintEvent then only copies. A single-shot timer started in the constructor
 * emits hidden and closes the window after ShownMs; with WA_DeleteOnClose, closing also deletes
 * it.
 */
#include "splash/c_splash_window.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

namespace quorvex::ui {

CSplashWindow::CSplashWindow()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picture(renderPicture()) {
    setObjectName(QStringLiteral("splashWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(Width, Height);
    setCursor(Qt::ArrowCursor);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred on the primary screen's available area. With 1920 x 1040 available, center (959,
        // 519) minus (174, 112) places it at (785, 407). With no primary screen it stays where it
        // was created.
        move(screen->availableGeometry().center() - rect().center());
    }
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Emitted before close(), so receivers run while the window still exists.
        emit hidden();
        close();
    });
    m_timer.start(ShownMs);
}

QPixmap CSplashWindow::renderPicture() {
    QSvgRenderer emblem(QStringLiteral(":/quorvex.svg"));
    if (!emblem.isValid()) {
        // A resource that fails to load gives a null pixmap, which hasPicture reports.
        return {};
    }
    QPixmap picture(Width, Height);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // In the desktop's colours, light, dark or high contrast alike.
    const QPalette colours = QGuiApplication::palette();
    const QColor window = colours.color(QPalette::Window);
    QLinearGradient background(0, 0, 0, Height);
    background.setColorAt(0.0, window);
    // The bottom of the gradient is darker than the top. A dark window colour (lightness below
    // 128) gets the stronger darker(140), a light one darker(112).
    background.setColorAt(1.0, window.lightness() < 128 ? window.darker(140) : window.darker(112));
    painter.fillRect(picture.rect(), background);
    emblem.render(&painter, QRectF(24, 52, 120, 120));

    QFont name = painter.font();
    name.setPixelSize(30);
    name.setBold(true);
    painter.setFont(name);
    painter.setPen(colours.color(QPalette::WindowText));
    painter.drawText(QRect(160, 70, 180, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Velmarin"));
    painter.drawText(QRect(160, 108, 180, 40), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Quorvex"));
    painter.setPen(colours.color(QPalette::Mid));
    // Shrunk by one pixel so the border's right and bottom edges fall inside the pixmap.
    painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
    return picture;
}

bool CSplashWindow::hasPicture() const {
    return !m_picture.isNull();
}

void CSplashWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_picture.isNull()) {
        // Without a picture, the window is filled with plain window colour instead.
        painter.fillRect(rect(), palette().window());
        return;
    }
    painter.drawPixmap(0, 0, m_picture);
}

// Only the timer ends the splash.
void CSplashWindow::mousePressEvent(QMouseEvent* event) {
    // Accepting the press stops it here, so a click does not reach any other handler.
    event->accept();
}

void CSplashWindow::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

} // namespace quorvex::ui

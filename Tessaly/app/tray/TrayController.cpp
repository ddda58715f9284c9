/*
 * Keeps trying to put one icon in the tray and ties the program's quit rule to it. start() makes
 * the first attempt and runs the timer only if that fails; each tick repeats retryNow() until an
 * icon exists, which stops the timer. icon_ doubles as the state: null means still waiting, and
 * once set it stays until destruction.
 */
#include "Tessaly/app/tray/TrayController.hpp"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

namespace TessalyApp {

TrayController::TrayController(QMenu* menu, std::function<bool()> available, std::chrono::milliseconds retry,
                               QObject* parent)
    : QObject(parent), menu_(menu), available_(std::move(available)), timer_(new QTimer(this)) {
    timer_->setInterval(retry);
    connect(timer_, &QTimer::timeout, this, &TrayController::retryNow);
}

TrayController::~TrayController() {
    delete icon_;
}

void TrayController::start() {
    QApplication::setQuitOnLastWindowClosed(true);
    retryNow();
    if (!icon_) timer_->start();
}

void TrayController::retryNow() {
    // An existing icon ends the call before available_ is asked, so shown() is emitted at most
    // once.
    if (icon_ || !available_()) return;
    timer_->stop();
    // image() reads connected_, so a setConnected() made before the icon existed shows here.
    icon_ = new QSystemTrayIcon(image(), this);
    icon_->setToolTip("Tessaly");
    icon_->setContextMenu(menu_);
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayController::click);
    icon_->show();
    QApplication::setQuitOnLastWindowClosed(false);
    Q_EMIT shown();
}

void TrayController::click(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // The right click's menu opens by itself (the icon's context menu); the left click is ours.
        if (menu_ && !menu_->isVisible()) menu_->popup(QCursor::pos());
        break;
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::MiddleClick:
        Q_EMIT activated();
        break;
    default:
        break;
    }
}

void TrayController::setConnected(bool connected) {
    connected_ = connected;
    if (icon_) icon_->setIcon(image());
}

QIcon TrayController::image() const {
    // A waveform of five bars, with a green dot while Pro Tools is connected.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(60, 60, 70));
    // Bars are centred on y = 16: height 30 runs from 1 to 31. The last starts at x = 3 + 4 * 6 =
    // 27 and is 4 wide, inside the 32 pixels.
    const int heights[] = {10, 22, 30, 18, 8};
    for (int i = 0; i < 5; ++i)
        painter.drawRoundedRect(3 + i * 6, 16 - heights[i] / 2, 4, heights[i], 2, 2);
    if (connected_) {
        painter.setBrush(QColor(40, 170, 70));
        painter.drawEllipse(20, 20, 11, 11);
    }
    return QIcon(pixmap);
}

} // namespace TessalyApp

#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <chrono>
#include <functional>

class QMenu;
class QTimer;

namespace TessalyApp {

/// The tray icon with the tray menu. A desktop may start its tray host after the program, so
/// while there is none the controller asks again every `retry`. The program ends with its
/// last window only while no tray icon is shown: without one, nothing would be left to reach
/// it by. Main thread only.
class TrayController : public QObject {
    Q_OBJECT
public:
    /// `available` says whether a tray host runs now (QSystemTrayIcon::isSystemTrayAvailable
    /// in the program; tests pass their own).
    TrayController(QMenu* menu, std::function<bool()> available,
                   std::chrono::milliseconds retry = std::chrono::seconds(2), QObject* parent = nullptr);
    ~TrayController() override;

    /// Shows the icon now when a tray host runs, else starts asking.
    void start();

    bool isShown() const { return icon_ != nullptr; }

    /// Sets the icon: `connected` picks the image that tells Pro Tools is connected.
    void setConnected(bool connected);

    /// One look for a tray host, as the retry timer takes it.
    void retryNow();

    /// What a click on the icon does, as the icon reports it: a left click opens the tray menu
    /// where the pointer is, as Linux desktops do; a double click or a middle click is
    /// `activated`.
    void click(QSystemTrayIcon::ActivationReason reason);

Q_SIGNALS:
    void shown();
    /// A double or middle click on the icon itself (not its menu).
    void activated();

private:
    QIcon image() const;

    QMenu* menu_;
    std::function<bool()> available_;
    QTimer* timer_;
    QSystemTrayIcon* icon_ = nullptr;
    bool connected_ = false;
};

} // namespace TessalyApp

#pragma once

#include "Tessaly/app/windows/ShellActions.hpp"
#include "Tessaly/model/AppModel.hpp"

#include <QMenu>

namespace TessalyApp {

/// The "Tessaly" menu of the project window's menu bar, with its shortcuts. Build and Deliver
/// only switch the face; Open Spec Sheet goes through the model's installed action, so it does
/// nothing before the project window has appeared. Main thread only.
class MainMenu : public QMenu {
    Q_OBJECT
public:
    MainMenu(TessalyModel::AppModel& model, ShellActions actions, QWidget* parent = nullptr);

    /// The item titled `title`; null when there is none.
    QAction* item(const QString& title) const;

private:
    QAction* connect_;
};

/// The tray icon's menu: the DAW status line, the project line while there is a project, the
/// commands (which bring up the project window first), the palette, and Quit. Main thread only.
class TrayMenu : public QMenu {
    Q_OBJECT
public:
    TrayMenu(TessalyModel::AppModel& model, ShellActions actions, QWidget* parent = nullptr);

    /// The texts of the visible items, separators as "-", in order.
    QStringList texts() const;

private:
    void draw();

    TessalyModel::AppModel& model_;
    QAction* status_;
    QAction* project_;
    QAction* connect_;
};

} // namespace TessalyApp

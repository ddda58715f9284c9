#pragma once

#include "Tessaly/model/AppModel.hpp"

#include <QTabWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace TessalyApp {

/// The settings window: the workspace, the DAW connection, the default folders and the palette
/// hotkey. Every edit is stored at once; the hotkey is grabbed again only when the choice
/// changes, never when the window or its tab appears. Main thread only.
class SettingsWindow : public QTabWidget {
    Q_OBJECT
public:
    /// `hotkeyChanged` grabs the newly chosen hotkey.
    SettingsWindow(TessalyModel::AppModel& model, std::function<void()> hotkeyChanged,
                   QWidget* parent = nullptr);

    QLabel* status() const { return status_; }
    QLabel* session() const { return session_; }
    QLabel* buses() const { return buses_; }
    QLineEdit* stemsFolder() const { return stems_; }
    QLineEdit* deliveryRoot() const { return delivery_; }
    QCheckBox* dockIcon() const { return dock_; }
    QComboBox* hotkey() const { return hotkey_; }

private:
    QWidget* workspaceTab();
    QWidget* proToolsTab(TessalyModel::AppModel& model);
    QWidget* foldersTab(TessalyModel::AppModel& model);
    QWidget* paletteTab(TessalyModel::AppModel& model, std::function<void()> hotkeyChanged);

    QLabel *status_, *session_, *buses_;
    QLineEdit *stems_, *delivery_;
    QCheckBox* dock_;
    QComboBox* hotkey_;
};

} // namespace TessalyApp

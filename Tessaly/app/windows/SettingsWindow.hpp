#pragma once

#include "Tessaly/model/AppModel.hpp"

#include <QTabWidget>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace TessalyApp {

/// The settings window: the workspace sign-in, the DAW connection, the default folders and the
/// palette hotkey. Every edit is stored at once; the hotkey is grabbed again only when the
/// choice changes, never when the window or its tab appears. The hotkeys are offered by this
/// desktop's names and stored by the setting's own texts; when the desktop keeps the chosen
/// key from the program, the Palette tab says so and how to get round it. The Workspace tab follows the
/// model's session as it is published; its e-mail and code fields keep what was typed for as
/// long as the window lives, the password only until its sign-in attempt returns. Main thread only.
class SettingsWindow : public QTabWidget {
    Q_OBJECT
public:
    /// `hotkeyChanged` grabs the newly chosen hotkey; `hotkeyTrouble` is why the last grab
    /// failed, empty while the key is held.
    SettingsWindow(TessalyModel::AppModel& model, Support::Published<std::string>& hotkeyTrouble,
                   std::function<void()> hotkeyChanged, QWidget* parent = nullptr);

    // The Workspace tab: one block per sign-in state, then the credential warning.
    QLineEdit* code() const { return code_; }
    QPushButton* verify() const { return verify_; }
    QLabel* claimText() const { return claimText_; }
    QPushButton* cancelClaim() const { return cancelClaim_; }
    QLabel* signedInAs() const { return signedInAs_; }
    QLabel* workspace() const { return workspace_; }
    QLineEdit* engineerName() const { return engineerName_; }
    /// Why the typed name was refused; hidden while it is stored.
    QLabel* engineerNameError() const { return engineerNameError_; }
    QPushButton* signOut() const { return signOut_; }
    QLineEdit* email() const { return email_; }
    QLineEdit* password() const { return password_; }
    QPushButton* signIn() const { return signIn_; }
    QLabel* signInError() const { return signInError_; }
    QLabel* credentialWarning() const { return credentialWarning_; }

    // The Pro Tools tab and the others.
    QLabel* status() const { return status_; }
    QLabel* session() const { return session_; }
    QLabel* buses() const { return buses_; }
    QLineEdit* stemsFolder() const { return stems_; }
    QLineEdit* deliveryRoot() const { return delivery_; }
    /// Says how a folder that was not a whole path was taken; hidden otherwise.
    QLabel* deliveryRootNote() const { return deliveryNote_; }
    QComboBox* hotkey() const { return hotkey_; }
    QLabel* hotkeyTrouble() const { return hotkeyTrouble_; }
    /// Says that the windows still take the key while the grab does not hold it.
    QLabel* hotkeyInApp() const { return hotkeyInApp_; }

private:
    QWidget* workspaceTab(TessalyModel::AppModel& model);
    QWidget* verifyBlock(TessalyModel::AppModel& model);
    QWidget* claimBlock(TessalyModel::AppModel& model);
    QWidget* signedInBlock(TessalyModel::AppModel& model);
    QWidget* signInBlock(TessalyModel::AppModel& model);
    void showSessionState(const KeloAPIKit::SessionState& state);
    QWidget* proToolsTab(TessalyModel::AppModel& model);
    QWidget* foldersTab(TessalyModel::AppModel& model);
    QWidget* paletteTab(TessalyModel::AppModel& model, Support::Published<std::string>& hotkeyTrouble,
                        std::function<void()> hotkeyChanged);

    QWidget *verifyBlock_, *claimBlock_, *signedInBlock_, *signInBlock_;
    QLineEdit *code_, *engineerName_, *email_, *password_;
    QPushButton *verify_, *cancelClaim_, *signOut_, *signIn_;
    QLabel *claimText_, *signedInAs_, *workspace_, *engineerNameError_, *signInError_, *credentialWarning_;
    QLabel *status_, *session_, *buses_;
    QLineEdit *stems_, *delivery_;
    QComboBox* hotkey_;
    QLabel* hotkeyTrouble_;
    QLabel* hotkeyInApp_;
    QLabel* deliveryNote_ = nullptr;
};

} // namespace TessalyApp

/*
 * Builds the settings window's four tabs and ties their fields to the model. Edits go out through
 * widget signals to the model's setters or to the session; published values come back through
 * follow() and bind(), which redraw the labels. The Workspace tab creates its four account blocks
 * once, and showSessionState alone decides which of them is seen, so click handlers ask the
 * session for something and leave the switching to the state it publishes. Handlers hold the model
 * by reference, so it must outlive the window.
 */
#include "Tessaly/app/windows/SettingsWindow.hpp"

#include "Tessaly/app/hotkey/HotkeyChord.hpp"
#include "Tessaly/app/shell/Bind.hpp"
#include "Tessaly/app/windows/Style.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace TessalyApp {

using KeloAPIKit::KeloSession;
using KeloAPIKit::SessionState;
using TessalyModel::AppModel;

namespace {

QFormLayout* form(QWidget* tab) {
    auto* layout = new QFormLayout(tab);
    layout->setContentsMargins(20, 20, 20, 20);
    return layout;
}

QLabel* help(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    Style::caption(label);
    Style::secondary(label);
    return label;
}

/// A label for what the server, the DAW or the engineer wrote: drawn as it is, never as markup.
QLabel* plain(QWidget* parent) {
    auto* label = new QLabel(parent);
    // QLabel's default format guesses whether a text is markup, so a session named "<b>Mix</b>"
    // would otherwise show as a bold "Mix".
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Has no margins of its own because the Workspace tab's layout already insets its contents by 20;
// a second inset would push the blocks out of line with the help text below them.
QFormLayout* block(QWidget* widget) {
    auto* layout = new QFormLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

QLabel* note(const char* colour, QWidget* parent) {
    auto* label = plain(parent);
    label->setWordWrap(true);
    // Lets the engineer select an error or warning and copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Style::caption(label);
    Style::colour(label, colour);
    return label;
}

/// Draws `owner` from one of the session's published values now and on every later
/// assignment, as bind() does for the model's own values: the session hands out observations
/// rather than its Published members.
template <class T, class Draw>
void follow(KeloSession& session, const T& current,
            Support::Subscription (KeloSession::*observe)(std::function<void(const T&)>), QObject* owner, Draw draw) {
    {
        // The blocker silences signals emitted by `owner` itself, not those of its child widgets.
        // Drawing once before subscribing fills the widgets without waiting for the next
        // assignment.
        const QSignalBlocker blocker(owner);
        draw(current);
    }
    // The callback holds `owner` and whatever `draw` captured as plain pointers, so the
    // subscription must not outlast them; that is why it goes to a Holder made on `owner` and is
    // not dropped here.
    new BindDetail::Holder(owner, (session.*observe)([owner, draw](const T& next) {
        const QSignalBlocker blocker(owner);
        draw(next);
    }));
}

/// Whichever button started the work, the workspace connects once the session has answered;
/// connectCloud itself does nothing unless that answer signed in.
KeloSession::Done thenConnectCloud(AppModel& model) {
    // The answer may come after the model is gone, so the callback holds it weakly and then does
    // nothing. This needs a model owned by a shared_ptr: for any other, weak_from_this() is empty
    // and the connection would be skipped without a word.
    return [weak = model.weak_from_this()] {
        if (const auto model = weak.lock()) model->connectCloud();
    };
}

} // namespace

SettingsWindow::SettingsWindow(AppModel& model, Support::Published<std::string>& hotkeyTrouble,
                               std::function<void()> hotkeyChanged, QWidget* parent)
    : QTabWidget(parent) {
    setWindowTitle("Tessaly Settings");
    // The window is 560 by 380 and cannot be resized, and none of the tabs scrolls, so rows added
    // to a tab have to fit in that space.
    setFixedSize(520 + 40, 340 + 40);
    // Each tab carries its symbol: a cloud, a sound, a folder and a command, as the style draws them.
    const auto symbol = [this](QStyle::StandardPixmap pixmap) { return style()->standardIcon(pixmap); };
    addTab(workspaceTab(model), symbol(QStyle::SP_DriveNetIcon), "Workspace");
    addTab(proToolsTab(model), symbol(QStyle::SP_MediaVolume), "Pro Tools");
    addTab(foldersTab(model), symbol(QStyle::SP_DirIcon), "Folders");
    addTab(paletteTab(model, hotkeyTrouble, std::move(hotkeyChanged)), symbol(QStyle::SP_CommandLink), "Palette");
}

QWidget* SettingsWindow::workspaceTab(AppModel& model) {
    auto* tab = new QWidget(this);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(20, 20, 20, 20);
    // The blocks must exist before the first showSessionState call below, which sets the
    // visibility of all four and fills labels inside them.
    verifyBlock_ = verifyBlock(model);
    claimBlock_ = claimBlock(model);
    signedInBlock_ = signedInBlock(model);
    signInBlock_ = signInBlock(model);
    for (QWidget* first : {verifyBlock_, claimBlock_, signedInBlock_, signInBlock_})
        layout->addWidget(first);
    // Kept outside the four blocks, so a credential warning can show whatever the session state
    // is.
    credentialWarning_ = note(Style::orange, tab);
    layout->addWidget(credentialWarning_);
    layout->addWidget(
        help("Spec Sheet, Recipes, Print Lists and Deliveries live in your Halvorne workspace under "
             "Tessaly › you. Offline, the app works from its cache and syncs when you are back.",
             tab));
    layout->addStretch();

    // Looked up once, while the tab is built: the four follow() calls below attach to this session
    // and no other. The return for a null session also keeps them from dereferencing it.
    const auto& session = model.session();
    if (!session) {
        // Without a back end there is nothing to sign in to: the form shows, inert.
        showSessionState(SessionState::signedOut());
        signIn_->setEnabled(false);
        signInError_->hide();
        credentialWarning_->hide();
        return tab;
    }
    follow(*session, session->state(), &KeloSession::observeState, tab,
           [this](const SessionState& state) { showSessionState(state); });
    // The button is off while the session is busy, so a second click cannot start another sign-in
    // on top of a running one.
    follow(*session, session->isBusy(), &KeloSession::observeBusy, tab,
           [this](bool busy) { signIn_->setEnabled(!busy); });
    follow(*session, session->lastError(), &KeloSession::observeLastError, tab,
           [this](const std::optional<KeloAPIKit::KeloError>& error) {
               signInError_->setVisible(error.has_value());
               signInError_->setText(error ? QString::fromStdString(error->description()) : QString());
           });
    follow(*session, session->credentialWarning(), &KeloSession::observeCredentialWarning, tab,
           [this](const std::optional<std::string>& warning) {
               // With no warning the label is both hidden and emptied, so it takes no room and
               // keeps no outdated text.
               credentialWarning_->setVisible(warning.has_value());
               credentialWarning_->setText(QString::fromStdString(warning.value_or("")));
           });
    return tab;
}

QWidget* SettingsWindow::verifyBlock(AppModel& model) {
    auto* widget = new QWidget(this);
    auto* layout = block(widget);
    code_ = new QLineEdit(widget);
    verify_ = new QPushButton("Verify", widget);
    layout->addRow("Authenticator code", code_);
    layout->addRow(verify_);
    connect(verify_, &QPushButton::clicked, this, [this, &model] {
        // The session is fetched at each click and may be null when there is no back end; the
        // click then does nothing. The code is sent as typed, without trimming.
        if (const auto& session = model.session())
            session->verifyMFA(code_->text().toStdString(), thenConnectCloud(model));
    });
    return widget;
}

QWidget* SettingsWindow::claimBlock(AppModel& model) {
    auto* widget = new QWidget(this);
    auto* layout = block(widget);
    claimText_ = plain(widget);
    claimText_->setWordWrap(true);
    // The claim address is drawn as plain text and so is not a clickable link; selecting it is how
    // the engineer gets it into a browser.
    claimText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cancelClaim_ = new QPushButton("Cancel", widget);
    layout->addRow(claimText_);
    layout->addRow(cancelClaim_);
    connect(cancelClaim_, &QPushButton::clicked, this, [&model] {
        // Does not hide the block itself: that happens when the session publishes a state other
        // than MustClaim.
        if (const auto& session = model.session()) session->cancelClaim();
    });
    return widget;
}

QWidget* SettingsWindow::signedInBlock(AppModel& model) {
    auto* widget = new QWidget(this);
    auto* layout = block(widget);
    signedInAs_ = plain(widget);
    workspace_ = plain(widget);
    engineerName_ = new QLineEdit(QString::fromStdString(model.engineerName()), widget);
    engineerNameError_ = note(Style::red, widget);
    engineerNameError_->hide();
    signOut_ = new QPushButton("Sign out", widget);
    layout->addRow("Signed in", signedInAs_);
    layout->addRow("Workspace", workspace_);
    layout->addRow("Your name on the Tessaly folder", engineerName_);
    layout->addRow(engineerNameError_);
    layout->addRow(signOut_);
    // textEdited fires for typing but not for setText, so the rewrite in editingFinished below
    // does not come back here. Each keystroke is offered to the model, which returns the reason
    // when it refuses the name and nothing when it takes it.
    connect(engineerName_, &QLineEdit::textEdited, this, [this, &model](const QString& text) {
        const auto refused = model.setEngineerName(text.toStdString());
        engineerNameError_->setVisible(refused.has_value());
        engineerNameError_->setText(QString::fromStdString(refused.value_or("")));
    });
    // The field shows the name as stored once the typing is done.
    connect(engineerName_, &QLineEdit::editingFinished, this, [this, &model] {
        // A refused name stays in the field beside its error so it can be corrected. isHidden()
        // asks about the label's own hide(), whereas isVisible() would also be false because a
        // parent block or another tab is hiding it.
        if (engineerNameError_->isHidden()) engineerName_->setText(QString::fromStdString(model.engineerName()));
    });
    // Signing out publishes signedOut, on which the model drops its workspace connection.
    connect(signOut_, &QPushButton::clicked, this, [&model] {
        if (const auto& session = model.session()) session->signOut();
    });
    return widget;
}

QWidget* SettingsWindow::signInBlock(AppModel& model) {
    auto* widget = new QWidget(this);
    auto* layout = block(widget);
    email_ = new QLineEdit(widget);
    password_ = new QLineEdit(widget);
    password_->setEchoMode(QLineEdit::Password);
    signIn_ = new QPushButton("Sign in to Halvorne", widget);
    signInError_ = note(Style::red, widget);
    layout->addRow("Email", email_);
    layout->addRow("Password", password_);
    layout->addRow(signIn_);
    layout->addRow(signInError_);
    connect(signIn_, &QPushButton::clicked, this, [this, &model] {
        const auto& session = model.session();
        if (!session) return;
        // The password is not kept past its one attempt, whatever the answer.
        session->signIn(email_->text().toStdString(), password_->text().toStdString(),
                        [field = QPointer<QLineEdit>(password_), connect = thenConnectCloud(model)] {
                            // The window may be destroyed before the session answers, hence the
                            // QPointer. The connection step below needs just the model, so it
                            // still runs in that case.
                            if (field) field->clear();
                            connect();
                        });
    });
    return widget;
}

// Sets all four visibilities on each call, so the block of the previous state goes away without
// being tracked. A state that none of these tests matches would leave the tab without a block, so
// a new SessionState needs a place here.
void SettingsWindow::showSessionState(const SessionState& state) {
    verifyBlock_->setVisible(state.is<SessionState::MFARequired>());
    claimBlock_->setVisible(state.is<SessionState::MustClaim>());
    signedInBlock_->setVisible(state.isSignedIn());
    // Restoring shares the form with SignedOut, so the tab is not blank while a stored session is
    // being brought back.
    signInBlock_->setVisible(state.is<SessionState::Restoring>() || state.is<SessionState::SignedOut>());
    if (const auto redirect = state.claimRedirect())
        claimText_->setText(QString::fromStdString("Claim this account on the web first: " + *redirect));
    if (const auto profile = state.profile()) {
        signedInAs_->setText(QString::fromStdString(profile->email));
        // Falls back from the workspace name to the team id and then to a dash: no name and a team
        // id of "t7" shows "t7". The fallback is for absent values; a name that is present but
        // empty shows as empty.
        workspace_->setText(QString::fromStdString(profile->workspaceName.value_or(profile->teamId.value_or("—"))));
    }
}

QWidget* SettingsWindow::proToolsTab(AppModel& model) {
    auto* tab = new QWidget(this);
    auto* layout = form(tab);
    status_ = plain(tab);
    session_ = plain(tab);
    buses_ = plain(tab);
    // The joined bus names can be longer than the fixed window is wide.
    buses_->setWordWrap(true);
    layout->addRow("Status", status_);
    layout->addRow("Session", session_);
    layout->addRow("Busses", buses_);
    auto* reconnect = new QPushButton("Reconnect", tab);
    layout->addRow(reconnect);
    layout->addRow(
        help(QString::fromStdString("Pro Tools 2025.10 or newer with Setup › Preferences › Scripting enabled "
                                    "(PTSL on " +
                                    model.ptslAddress() +
                                    "). Tessaly drives Pro Tools by PTSL only — never by clicking its windows."),
             tab));
    connect(reconnect, &QPushButton::clicked, this, [&model] { model.connectPTSL(); });
    TessalyApp::bind(model.ptsl, tab, [this](const AppModel::PTSLState& ptsl) {
        // While connected, an unknown version reads "connected · PTSL ?". While not connected, the
        // model's error is shown if it has one, and otherwise "not connected".
        status_->setText(QString::fromStdString(
            ptsl.isConnected
                ? "connected · PTSL " + (ptsl.version ? ptsl.version->description() : std::string("?"))
                : ptsl.error.value_or("not connected")));
        session_->setText(QString::fromStdString(ptsl.session ? ptsl.session->name : "—"));
        // The separator goes in front of a name once something has been written: "Mix" and "Stems"
        // give "Mix, Stems", and no buses leave the row empty.
        std::string names;
        for (const auto& bus : ptsl.buses)
            names += (names.empty() ? "" : ", ") + bus;
        buses_->setText(QString::fromStdString(names));
    });
    return tab;
}

QWidget* SettingsWindow::foldersTab(AppModel& model) {
    auto* tab = new QWidget(this);
    auto* layout = form(tab);
    stems_ = new QLineEdit(QString::fromStdString(model.defaultStemsFolder()), tab);
    delivery_ = new QLineEdit(QString::fromStdString(model.defaultDeliveryRoot()), tab);
    layout->addRow("Default stems folder", stems_);
    layout->addRow("Default delivery root", delivery_);
    // Stored at each keystroke exactly as typed, since this setter hands nothing back that would
    // have to replace the text in the field.
    connect(stems_, &QLineEdit::textEdited, this,
            [&model](const QString& text) { model.setDefaultStemsFolder(text.toStdString()); });
    deliveryNote_ = note(Style::dimmed, tab);
    deliveryNote_->setTextFormat(Qt::PlainText);
    deliveryNote_->hide();
    layout->addRow(deliveryNote_);
    // Taken when the engineer is done typing: a folder made whole at every key would move the
    // text under the cursor.
    connect(delivery_, &QLineEdit::editingFinished, this, [this, &model] {
        const std::string typed = delivery_->text().toStdString();
        // The setter returns the path it stored, which may differ from the typed one. If "Mixes"
        // came back as "/srv/Mixes", the field would change to that and the note would quote both.
        // An unchanged or empty result leaves the field alone and hides the note.
        const std::string stored = model.setDefaultDeliveryRoot(typed);
        if (stored.empty() || stored == typed) {
            deliveryNote_->hide();
            return;
        }
        // setText does not emit editingFinished, so replacing the text does not run this handler
        // again.
        delivery_->setText(QString::fromStdString(stored));
        deliveryNote_->setText(QString::fromStdString("\"" + typed + "\" is not a whole path: taken as " + stored));
        deliveryNote_->show();
    });
    return tab;
}

QWidget* SettingsWindow::paletteTab(AppModel& model, Support::Published<std::string>& hotkeyTrouble,
                                    std::function<void()> hotkeyChanged) {
    auto* tab = new QWidget(this);
    auto* layout = form(tab);
    hotkey_ = new QComboBox(tab);
    // The list shows the chord's name but carries the setting string as item data; the lookup
    // below and the handler at the end work on that data, so names can change without touching
    // stored settings.
    for (const auto& choice : HotkeyChord::choices())
        hotkey_->addItem(QString::fromStdString(HotkeyChord::fromSetting(choice).name()),
                         QString::fromStdString(choice));
    // A stored setting that is not among the choices makes findData return -1, which leaves the
    // box with nothing selected.
    hotkey_->setCurrentIndex(hotkey_->findData(QString::fromStdString(model.paletteHotkey())));
    layout->addRow("Palette hotkey", hotkey_);
    hotkeyTrouble_ = note(Style::orange, tab);
    layout->addRow(hotkeyTrouble_);
    hotkeyInApp_ = note(Style::dimmed, tab);
    layout->addRow(hotkeyInApp_);
    layout->addRow(
        help("On Wayland, bind `tessaly --toggle-palette` to a key in the desktop's keyboard settings "
             "instead.",
             tab));
    layout->addRow(
        help("A script or a key bound in the desktop's keyboard settings can fire Tessaly by URL: xdg-open "
             "tessaly://print?versions=master,instrumental · tessaly://build?path=… · tessaly://deliver · "
             "tessaly://open-spec",
             tab));
    // An empty reason hides both notes. The chord named in the second one is read when a reason is
    // drawn, not when the box changes, so it is brought up to date by the next publication of
    // hotkeyTrouble.
    TessalyApp::bind(hotkeyTrouble, hotkeyTrouble_, [this, &model](const std::string& why) {
        hotkeyTrouble_->setVisible(!why.empty());
        hotkeyTrouble_->setText(QString::fromStdString(why));
        // The key the grab could not hold is still the menus' shortcut.
        hotkeyInApp_->setVisible(!why.empty());
        hotkeyInApp_->setText(QString::fromStdString(
            "Inside Tessaly's own windows " + HotkeyChord::fromSetting(model.paletteHotkey()).name() +
            " still opens the palette, unless the desktop keeps the key for itself."));
    });
    connect(hotkey_, &QComboBox::activated, this,
            [this, &model, hotkeyChanged = std::move(hotkeyChanged)](int index) {
                const auto chosen = hotkey_->itemData(index).toString().toStdString();
                // activated fires when the engineer picks an entry, even the current one, but not
                // for setCurrentIndex above. Picking the same key again therefore stops here and
                // does not call hotkeyChanged.
                if (chosen == model.paletteHotkey()) return;
                // Stored before the callback runs, so code that reads model.paletteHotkey() in
                // answer to the change, as the note above does, finds the new key.
                model.setPaletteHotkey(chosen);
                if (hotkeyChanged) hotkeyChanged();
            });
    return tab;
}

} // namespace TessalyApp

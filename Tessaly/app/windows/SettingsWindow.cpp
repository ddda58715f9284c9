#include "Tessaly/app/windows/SettingsWindow.hpp"

#include "Tessaly/app/hotkey/HotkeyChord.hpp"
#include "Tessaly/app/shell/Bind.hpp"
#include "Tessaly/app/windows/Style.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace TessalyApp {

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

} // namespace

SettingsWindow::SettingsWindow(AppModel& model, std::function<void()> hotkeyChanged, QWidget* parent)
    : QTabWidget(parent) {
    setWindowTitle("Tessaly Settings");
    setFixedSize(520 + 40, 340 + 40);
    addTab(workspaceTab(), "Workspace");
    addTab(proToolsTab(model), "Pro Tools");
    addTab(foldersTab(model), "Folders");
    addTab(paletteTab(model, std::move(hotkeyChanged)), "Palette");
}

QWidget* SettingsWindow::workspaceTab() {
    auto* tab = new QWidget(this);
    auto* layout = form(tab);
    layout->addRow(
        help("Spec Sheet, Recipes, Print Lists and Deliveries live in your Halvorne workspace under "
             "Tessaly › you. Offline, the app works from its cache and syncs when you are back.",
             tab));
    return tab;
}

QWidget* SettingsWindow::proToolsTab(AppModel& model) {
    auto* tab = new QWidget(this);
    auto* layout = form(tab);
    status_ = new QLabel(tab);
    session_ = new QLabel(tab);
    buses_ = new QLabel(tab);
    buses_->setWordWrap(true);
    layout->addRow("Status", status_);
    layout->addRow("Session", session_);
    layout->addRow("Busses", buses_);
    auto* reconnect = new QPushButton("Reconnect", tab);
    layout->addRow(reconnect);
    layout->addRow(
        help("Pro Tools 2025.10 or newer with Setup › Preferences › Scripting enabled (PTSL on "
             "127.0.0.1:31416). Tessaly drives Pro Tools by PTSL only — never by clicking its windows.",
             tab));
    connect(reconnect, &QPushButton::clicked, this, [&model] { model.connectPTSL(); });
    TessalyApp::bind(model.ptsl, tab, [this](const AppModel::PTSLState& ptsl) {
        status_->setText(QString::fromStdString(
            ptsl.isConnected
                ? "connected · PTSL " + (ptsl.version ? ptsl.version->description() : std::string("?"))
                : ptsl.error.value_or("not connected")));
        session_->setText(QString::fromStdString(ptsl.session ? ptsl.session->name : "—"));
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
    dock_ = new QCheckBox("Show the Dock icon", tab);
    dock_->setChecked(model.showDockIcon());
    layout->addRow("Default stems folder", stems_);
    layout->addRow("Default delivery root", delivery_);
    layout->addRow(dock_);
    connect(stems_, &QLineEdit::textEdited, this,
            [&model](const QString& text) { model.setDefaultStemsFolder(text.toStdString()); });
    connect(delivery_, &QLineEdit::textEdited, this,
            [&model](const QString& text) { model.setDefaultDeliveryRoot(text.toStdString()); });
    // A desktop without a dock keeps the choice for the platforms that have one.
    connect(dock_, &QCheckBox::toggled, this, [&model](bool show) { model.setShowDockIcon(show); });
    return tab;
}

QWidget* SettingsWindow::paletteTab(AppModel& model, std::function<void()> hotkeyChanged) {
    auto* tab = new QWidget(this);
    auto* layout = form(tab);
    hotkey_ = new QComboBox(tab);
    for (const auto& choice : HotkeyChord::choices())
        hotkey_->addItem(QString::fromStdString(choice));
    hotkey_->setCurrentIndex(hotkey_->findText(QString::fromStdString(model.paletteHotkey())));
    layout->addRow("Palette hotkey", hotkey_);
    layout->addRow(
        help("⌥ is Alt, ⌃ Ctrl and ⌘ the Super key. On Wayland, bind `tessaly --toggle-palette` to a key "
             "in the desktop's settings instead.",
             tab));
    layout->addRow(
        help("SoundFlow keeps every key it has. A SoundFlow macro or a Shortcut can fire Tessaly by URL: "
             "tessaly://print?versions=master,instrumental · tessaly://build?path=… · tessaly://deliver · "
             "tessaly://open-spec",
             tab));
    connect(hotkey_, &QComboBox::activated, this,
            [this, &model, hotkeyChanged = std::move(hotkeyChanged)](int index) {
                const auto chosen = hotkey_->itemText(index).toStdString();
                if (chosen == model.paletteHotkey()) return;
                model.setPaletteHotkey(chosen);
                if (hotkeyChanged) hotkeyChanged();
            });
    return tab;
}

} // namespace TessalyApp

#include "Tessaly/app/faces/DefaultButton.hpp"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QShortcut>

namespace TessalyApp {

namespace {

/// Whether Return belongs to a chooser now: the focused one picks the item it shows, an open
/// one the item under the cursor.
bool aChooserTakesReturn() {
    return QApplication::activePopupWidget() || qobject_cast<QComboBox*>(QApplication::focusWidget());
}

} // namespace

void makeDefault(QPushButton* button) {
    button->setDefault(true);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), button, nullptr, nullptr, Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            if (aChooserTakesReturn()) return;
            if (button->isVisible() && button->isEnabled()) button->click();
        });
    }
}

} // namespace TessalyApp

#include "Tessaly/app/faces/DefaultButton.hpp"

#include <QPushButton>
#include <QShortcut>

namespace TessalyApp {

void makeDefault(QPushButton* button) {
    button->setDefault(true);
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), button, nullptr, nullptr, Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, [button] {
            if (button->isVisible() && button->isEnabled()) button->click();
        });
    }
}

} // namespace TessalyApp

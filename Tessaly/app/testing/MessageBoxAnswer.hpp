#pragma once

// Answering a modal question in a widget test: the box runs its own event loop, so the answer
// is queued before the call that opens it.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace TessalyTest {

/// Does `act` to the modal message box named `name` as soon as it shows.
inline void whenMessageBoxShows(const QString& name, std::function<void(QMessageBox*)> act) {
    QTimer::singleShot(10, [name, act] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != name) return whenMessageBoxShows(name, act);
        act(box);
    });
}

/// Clicks the box's button whose text is `text` (a test failure and a rejected box when none).
inline std::function<void(QMessageBox*)> clickButton(const QString& text) {
    return [text](QMessageBox* box) {
        for (auto* button : box->buttons())
            if (button->text() == text) return button->click();
        ADD_FAILURE() << "no button " << text.toStdString();
        box->reject();
    };
}

} // namespace TessalyTest

#pragma once

#include "Tessaly/model/AppModel.hpp"

#include <QWidget>

class QLabel;
class QPushButton;

namespace TessalyApp {

/// The DAW connection in the project window's header: a green or red dot, then the open
/// session's facts, or why there is none with a Connect button; an orange dot and how long
/// while a request to the DAW waits for its answer (AppModel::ptslWaiting). Main thread only.
class ConnectionPill : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionPill(TessalyModel::AppModel& model, QWidget* parent = nullptr);

    QLabel* dot() const { return dot_; }
    QLabel* text() const { return text_; }
    QPushButton* connectButton() const { return connect_; }

private:
    void draw(const TessalyModel::AppModel::PTSLState& ptsl, const std::optional<std::string>& waiting);

    QLabel* dot_;
    QLabel* text_;
    QPushButton* connect_;
};

} // namespace TessalyApp

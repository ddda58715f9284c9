#pragma once

#include <QWidget>

namespace TessalyApp {

/// The empty state of a pane: a large symbol over a title and a description. Main thread only.
class Placeholder : public QWidget {
    Q_OBJECT
public:
    Placeholder(const QString& title, const QString& symbol, const QString& description,
                QWidget* parent = nullptr);
};

} // namespace TessalyApp

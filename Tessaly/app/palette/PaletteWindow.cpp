#include "Tessaly/app/palette/PaletteWindow.hpp"

#include "Tessaly/app/shell/Redraw.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

namespace TessalyApp {

PaletteWindow::PaletteWindow(PaletteActions actions, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      actions_(std::move(actions)), field_(new QLineEdit(this)), list_(new QListWidget(this)) {
    setObjectName("palette");
    setWindowTitle("Tessaly Palette");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(560, 320);
    setStyleSheet("QWidget#palette { background: palette(window); border: 1px solid palette(mid); "
                  "border-radius: 8px; }");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    field_->setPlaceholderText(QString::fromUtf8(
        "mute toms · print master + instrumental · build from ~/Stems/Song 7 · deliver · spec"));
    auto font = field_->font();
    font.setPointSizeF(font.pointSizeF() * 1.4);
    field_->setFont(font);
    field_->setStyleSheet("QLineEdit { padding: 10px; border-radius: 8px; }");
    list_->setFixedHeight(220);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(field_);
    layout->addWidget(list_);

    connect(field_, &QLineEdit::textChanged, this, &PaletteWindow::refresh);
    connect(field_, &QLineEdit::returnPressed, this, [this] { runAndHide(field_->text().toStdString()); });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { runAndHide(item->text().toStdString()); });
    if (actions_.watch) {
        // Once per turn of the event loop, after the change is stored.
        auto* redraw = new Redraw(this, [this] { refresh(); });
        watching_ = actions_.watch([redraw] { redraw->schedule(); });
    }
    refresh();
}

void PaletteWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PaletteWindow::refresh() {
    list_->clear();
    if (!actions_.suggest) return;
    const auto all = actions_.suggest(field_->text().toStdString());
    for (std::size_t i = 0; i < all.size() && i < shownSuggestions; ++i)
        list_->addItem(QString::fromStdString(all[i]));
}

void PaletteWindow::runAndHide(const std::string& text) {
    // Hidden first: what the command does (a toast, a window) should not land behind it.
    hide();
    if (actions_.run) actions_.run(text);
}

PaletteController::PaletteController(std::function<PaletteActions()> actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

PaletteController::~PaletteController() {
    delete window_;
}

void PaletteController::toggle() {
    if (window_ && window_->isVisible()) {
        window_->hide();
        return;
    }
    delete window_;
    window_ = new PaletteWindow(actions_());
    connect(window_, &QObject::destroyed, this, [this, window = window_] {
        if (window_ == window) window_ = nullptr;
    });
    if (const auto* screen = QGuiApplication::primaryScreen()) {
        const auto area = screen->availableGeometry();
        window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->field()->setFocus();
}

} // namespace TessalyApp

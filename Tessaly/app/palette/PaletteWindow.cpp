/*
 * Shows the command palette and turns typing, keys and clicks into a text handed to the model.
 * Text changes and the watch callback lead to refresh(), which rebuilds the list; Return and
 * clicks end in runAndHide(). The controller owns one window at a time and asks its factory for
 * new actions at each opening. Hiding keeps the window alive until the next opening or the
 * controller's end, while closing it deletes it.
 */
#include "Tessaly/app/palette/PaletteWindow.hpp"

#include "Tessaly/app/shell/Redraw.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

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
    // One suggestion at a time is highlighted: Down and Up from the field, or the list's own
    // keys once it has the focus.
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    // Both children are filtered so that eventFilter() sees their key presses before they handle
    // them themselves.
    field_->installEventFilter(this);
    list_->installEventFilter(this);
    layout->addWidget(field_);
    layout->addWidget(list_);

    connect(field_, &QLineEdit::textChanged, this, &PaletteWindow::refresh);
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (const auto* item = highlighted()) return runAndHide(item->text().toStdString());
        runAndHide(field_->text().toStdString());
    });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { runAndHide(item->text().toStdString()); });
    if (actions_.watch) {
        // Once per turn of the event loop, after the change is stored.
        auto* redraw = new Redraw(this, [this] { refresh(); });
        // The subscriptions are kept in a member, so the callbacks stop when the window is
        // destroyed.
        watching_ = actions_.watch([redraw] { redraw->schedule(); });
    }
    refresh();
}

// Escape arrives here because the focused child leaves it unhandled and Qt passes it on to the
// parent.
void PaletteWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The current row is not enough: Qt can make a row current without selecting it, for instance when
// the list gains the focus.
QListWidgetItem* PaletteWindow::highlighted() const {
    auto* item = list_->currentItem();
    return item && item->isSelected() ? item : nullptr;
}

bool PaletteWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // With nothing current the row is -1, so Down goes to 0. Up from row 0 gives -1 and clears the
    // highlight, and Down from the last of eight rows gives 8, which min() holds at 7.
    if (watched == field_ && (key == Qt::Key_Down || key == Qt::Key_Up) && list_->count() > 0) {
        // Up from the first suggestion goes back to the typed text.
        const int row = list_->currentRow() + (key == Qt::Key_Down ? 1 : -1);
        if (row < 0 || (!highlighted() && key == Qt::Key_Up)) {
            list_->setCurrentRow(-1);
            list_->clearSelection();
        } else {
            list_->setCurrentRow(std::min(row, list_->count() - 1));
        }
        return true;
    }
    if (watched == list_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // Here the current row counts even when it is not selected, unlike Return in the field.
        if (const auto* item = list_->currentItem()) runAndHide(item->text().toStdString());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void PaletteWindow::refresh() {
    // Clearing also drops the highlight, so after a rebuild Return in the field runs the typed
    // text until a row is highlighted again.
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
    // Deleting emits destroyed at once, and the handler connected below sets window_ to null
    // before the new window is stored.
    delete window_;
    window_ = new PaletteWindow(actions_());
    connect(window_, &QObject::destroyed, this, [this, window = window_] {
        // The comparison keeps the end of an older window from clearing the pointer to its
        // successor.
        if (window_ == window) window_ = nullptr;
    });
    if (const auto* screen = QGuiApplication::primaryScreen()) {
        const auto area = screen->availableGeometry();
        // Half the window's size is taken off the centre: for 560 × 320 that is 280 left and 160
        // up.
        window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->field()->setFocus();
}

} // namespace TessalyApp

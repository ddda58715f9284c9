/*
 * Builds the layout pieces the faces share. A face is first given a splitter, panes with their
 * columns are then added to that splitter, and labels and choosers go into the columns. Nothing is
 * kept between calls, and new widgets are made under the parent handed in.
 */
#include "Tessaly/app/faces/FaceLayout.hpp"

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace TessalyApp {

QSplitter* FaceLayout::split(QWidget* face) {
    auto* split = new QSplitter(Qt::Horizontal, face);
    // A pane dragged past its minimum width stops there instead of vanishing.
    split->setChildrenCollapsible(false);
    auto* outer = new QHBoxLayout(face);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split);
    return split;
}

// `pane` works both ways: a widget it already points to is moved into the splitter, otherwise a
// new one is made and written back. A new widget needs no addWidget, since QSplitter takes in a
// child created with it as parent.
QVBoxLayout* FaceLayout::pane(QSplitter* split, int minimumWidth, QWidget** pane) {
    auto* widget = pane && *pane ? *pane : new QWidget(split);
    if (pane && *pane) split->addWidget(widget);
    if (pane) *pane = widget;
    widget->setMinimumWidth(minimumWidth);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    return column;
}

QLabel* FaceLayout::label(const QString& text, QWidget* parent, void (*look)(QWidget*)) {
    auto* result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    if (look) look(result);
    return result;
}

void FaceLayout::fill(QComboBox* chooser, const QStringList& names, const QString& current) {
    QStringList shown;
    for (int index = 0; index < chooser->count(); ++index)
        shown << chooser->itemText(index);
    if (shown != names) {
        chooser->clear();
        chooser->addItems(names);
    }
    // findText gives -1 for a name that is not listed, and setCurrentIndex(-1) then leaves nothing
    // chosen.
    const int chosen = chooser->findText(current);
    if (chosen != chooser->currentIndex()) chooser->setCurrentIndex(chosen);
}

void FaceLayout::clear(QVBoxLayout* layout) {
    // A layout item does not own its widget, so both are deleted, the widget first because it is
    // reached through the item.
    while (auto* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

std::optional<QString> FaceLayout::chooseFolder(const QString& title, const QString& startIn) {
    QFileDialog dialog(nullptr, title, startIn);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().first();
}

} // namespace TessalyApp

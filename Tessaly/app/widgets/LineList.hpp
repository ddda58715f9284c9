#pragma once

#include <QListWidget>

namespace TessalyApp {

/// A list of one-line rows (plan steps, log lines, stems): every row is as wide as the list and
/// as tall as its font (a wrapped line as tall as its lines), so a line too long for it is cut visibly (with "…" where the list's
/// elide mode says, at the end unless told otherwise) instead of running off the edge or
/// scrolling sideways. A line's tooltip is always its whole current text. Nothing is selectable.
/// Main thread only.
class LineList : public QListWidget {
    Q_OBJECT
public:
    explicit LineList(QWidget* parent = nullptr);

    /// Appends a row showing `text` as it is, drawn in `colour` (a colour name such as
    /// Style::orange; nullptr: the primary colour).
    QListWidgetItem* addLine(const QString& text, const char* colour = nullptr);
    /// Appends a row drawn by `row` at its own height and the list's width; the row's widgets
    /// should ask for no width of their own (an ElidedLabel gives way).
    QListWidgetItem* addRow(QWidget* row);
    /// Appends a row showing all of `text` (plain) wrapped at the list's width, as tall as its
    /// lines then are, also after the list is resized: for a line the reader must read whole.
    QListWidgetItem* addWrappedLine(const QString& text, const char* colour = nullptr);
    /// The text a row shows: its line, or a wrapped line's whole text.
    QString lineText(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    /// The viewport narrows too when a scroll bar comes: the wrapped lines fit it again.
    bool viewportEvent(QEvent* event) override;

private:
    /// Sets each wrapped line's height for the list's current width.
    void fitWrappedLines();
};

} // namespace TessalyApp

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QComboBox;
class QLabel;
class QSplitter;
class QVBoxLayout;
class QWidget;

namespace TessalyApp {

/// The layout the faces share: two panes side by side with a draggable divider, each a column
/// with 12 points of margin and 10 between items. Main thread only.
struct FaceLayout {
    /// A horizontal split filling `face`; its panes never collapse below their minimum widths.
    static QSplitter* split(QWidget* face);
    /// A pane of `split` at least `minimumWidth` wide, and its column.
    static QVBoxLayout* pane(QSplitter* split, int minimumWidth, QWidget** pane = nullptr);
    /// A label showing `text` as it is, never as markup (it may be a file's, a server's or a
    /// link's), drawn with `look` (a Style function) when one is given.
    static QLabel* label(const QString& text, QWidget* parent, void (*look)(QWidget*) = nullptr);
    /// Shows `names` in `chooser` with `current` chosen (none when it names none). The items are
    /// made again only when the names changed: a redraw while the chooser's list is open (a
    /// print ending, the DAW read again) must leave the engineer's highlight where it is.
    static void fill(QComboBox* chooser, const QStringList& names, const QString& current);
    /// Removes and deletes every item of `layout` with its widget.
    static void clear(QVBoxLayout* layout);
    /// The system's folder chooser (folders only, new folders allowed), starting in `startIn`
    /// when given; nullopt when cancelled.
    static std::optional<QString> chooseFolder(const QString& title, const QString& startIn = {});
};

} // namespace TessalyApp

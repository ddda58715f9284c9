#pragma once

#include "support/concurrency/Subscription.hpp"

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace TessalyApp {

/// What the palette asks of the model: the suggestions for a typed text, running a text, and
/// (optionally) word of every change the suggestions are made from: `watch` calls its argument
/// after each such change for as long as the subscriptions it returns live.
struct PaletteActions {
    std::function<std::vector<std::string>(const std::string& typed)> suggest;
    std::function<void(const std::string& text)> run;
    std::function<std::vector<Support::Subscription>(std::function<void()> changed)> watch{};
};

/// The command palette: a frameless window on top, 560 × 320, with one text field and the
/// first eight suggestions for what is typed, made again when the text changes and when the
/// model's versions or tracks do. Down and Up in the field highlight a suggestion; Return runs
/// the highlighted suggestion, or the typed text when none is, from the field and from the list;
/// a click runs the clicked suggestion (the field keeps its text); each then hides the window,
/// and Escape hides it.
/// Holds no state beyond the text: each opening makes a new window. Main thread.
class PaletteWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int shownSuggestions = 8;

    explicit PaletteWindow(PaletteActions actions, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QListWidget* suggestions() const { return list_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    /// The suggestion Return runs instead of the typed text; null when none is highlighted.
    QListWidgetItem* highlighted() const;
    void runAndHide(const std::string& text);

    PaletteActions actions_;
    QLineEdit* field_;
    QListWidget* list_;
    std::vector<Support::Subscription> watching_;
};

/// The one owner of the palette window: toggling hides a visible palette, or else replaces
/// the last window by a new one, centred on the screen, in front and with the focus in its
/// empty field. Main thread.
class PaletteController : public QObject {
    Q_OBJECT
public:
    explicit PaletteController(std::function<PaletteActions()> actions, QObject* parent = nullptr);
    ~PaletteController() override;

    void toggle();

    /// The window of the last opening, shown or hidden; null before the first.
    PaletteWindow* window() const { return window_; }

private:
    std::function<PaletteActions()> actions_;
    PaletteWindow* window_ = nullptr;
};

} // namespace TessalyApp

#pragma once

#include "Tessaly/model/AppModel.hpp"

#include <functional>

class QWidget;

namespace TessalyApp {

/// Quitting while a print runs asks first: cancel the print and quit once it has stopped (the
/// print keeps the run so far and un-mutes what it muted, as any cancelled print does, but gives
/// up on a DAW that does not answer, whose mutes stay noted: AppModel::cancelPrintToQuit), or
/// keep printing and stay. Without a running print quitting is immediate. Main thread only.
class QuitGuard {
public:
    enum class Answer { cancelAndQuit, keepPrinting };
    /// Asks the engineer what to do about the running print.
    using Question = std::function<Answer()>;

    /// `quit` ends the program; it is called at most once.
    QuitGuard(TessalyModel::AppModel& model, Question ask, std::function<void()> quit);

    /// What the tray menu's, the main menu's and Ctrl+Q's quit do. Asked again while a cancelled
    /// print is stopping, it only goes on waiting.
    void request();

    /// The question as a message box over `parent` (none: over no window). While it is open and
    /// `printing` turns false, it becomes a plain quit question ("Quit" or "Don't Quit"), so it
    /// never speaks of a print that has ended.
    static Answer askInMessageBox(QWidget* parent, Support::Published<bool>* printing = nullptr);

private:
    void quitOnce();

    TessalyModel::AppModel& model_;
    Question ask_;
    std::function<void()> quit_;
    Support::Subscription stopping_;
    bool asking_ = false;
    bool quitting_ = false;
};

} // namespace TessalyApp

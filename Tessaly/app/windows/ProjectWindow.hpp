#pragma once

#include "Tessaly/app/windows/ShellActions.hpp"
#include "Tessaly/model/AppModel.hpp"

#include <QMainWindow>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QVBoxLayout;

namespace TessalyApp {

class MainMenu;
class ToastBanner;

/// The "Tessaly" window: the face picker, the connection pill and the Spec Sheet button over
/// the current face, and the model's transient message over the bottom edge. Only the current
/// face exists; a switch makes the new face afresh. A Deliver face's History line about a place
/// where the engineer's record keeps an interrupted delivery (AppModel::recordKeptFor) offers,
/// in its context menu, to forget that record once the engineer confirms; the toast's Forget
/// asks the same question first. Main thread only.
class ProjectWindow : public QMainWindow {
    Q_OBJECT
public:
    /// `menu`, when given, is shown in the window's menu bar; the window does not own it.
    ProjectWindow(TessalyModel::AppModel& model, Support::MainExecutor& executor, ShellActions actions,
                  MainMenu* menu = nullptr, QWidget* parent = nullptr);
    ~ProjectWindow() override;

    /// The face shown now: a SessionFace, PrintFace or DeliverFace.
    QWidget* face() const { return face_; }
    QAbstractButton* faceButton(TessalyModel::AppModel::Face face) const;
    ToastBanner* toast() const { return toast_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showFace(TessalyModel::AppModel::Face face);
    void placeToast();
    /// Forgets the engineer's record of `place` once the engineer confirms (DeliverFace::askToForget),
    /// asked once the caller's menu or click has returned, over the window.
    void askToForget(const std::string& place);

    TessalyModel::AppModel& model_;
    ShellActions actions_;
    QButtonGroup* faces_;
    QVBoxLayout* body_;
    QWidget* face_ = nullptr;
    std::optional<TessalyModel::AppModel::Face> shown_;
    ToastBanner* toast_;
};

} // namespace TessalyApp

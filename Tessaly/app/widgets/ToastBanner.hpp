#pragma once

#include "Tessaly/model/AppModel.hpp"
#include "support/concurrency/MainExecutor.hpp"
#include "support/concurrency/Published.hpp"

#include <QLabel>
#include <chrono>
#include <functional>
#include <string>
#include <memory>
#include <optional>

class QToolButton;

namespace TessalyApp {

/// The message over the bottom of the project window. It shows the model's toast while there
/// is one. A report is cleared 4 s after it appeared, when the toast still holds it: every new
/// message starts the time anew, so a message replaced by another is never left standing. A
/// failure stays, marked as one, until the engineer dismisses it with its close button or
/// another message replaces it. Going away, the banner clears the message it shows at once.
/// The text is drawn as it is, never as markup.
/// Main thread only; the timing runs on `executor`'s clock.
class ToastBanner : public QLabel {
    Q_OBJECT
public:
    using Toast = TessalyModel::AppModel::Toast;
    static constexpr auto shownFor = std::chrono::seconds(4);

    ToastBanner(Support::Published<std::optional<Toast>>& toast, Support::MainExecutor& executor,
                QWidget* parent = nullptr);
    ~ToastBanner() override;

    /// Takes the width its text needs on one line, at most `room`, and the height its text
    /// needs at that width: lines break at spaces, a word only when it is wider than `room`.
    void fitInto(int room);

    /// The close button, shown with a failure.
    QToolButton* dismiss() const { return dismiss_; }
    /// The Forget button, shown with a failure about a record that cannot be carried out: it
    /// hands the toast's place to `forget`.
    QToolButton* forget() const { return forget_; }
    void onForget(std::function<void(const std::string&)> forget) { forgetPlace_ = std::move(forget); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void show(const std::optional<Toast>& toast);

    Support::Published<std::optional<Toast>>& toast_;
    Support::MainExecutor& executor_;
    QToolButton* dismiss_;
    QToolButton* forget_;
    std::function<void(const std::string&)> forgetPlace_;
    std::optional<Toast> kept_;
    // Each shown message gets a new generation; a timer of an older one does nothing. The
    // timer holds it weakly, so a banner that is gone is never touched.
    std::shared_ptr<unsigned> generation_ = std::make_shared<unsigned>(0);
    Support::Subscription subscription_;
};

} // namespace TessalyApp

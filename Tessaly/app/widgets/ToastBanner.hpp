#pragma once

#include "support/concurrency/MainExecutor.hpp"
#include "support/concurrency/Published.hpp"

#include <QLabel>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace TessalyApp {

/// The transient message over the bottom of the project window. It shows the model's toast
/// while there is one and clears it 4 s after each new text appeared, when the toast still
/// holds that text: every change of text starts the time anew, so a message replaced by
/// another is never left standing. Going away, the banner clears the text it shows at once.
/// Main thread only; the timing runs on `executor`'s clock.
class ToastBanner : public QLabel {
    Q_OBJECT
public:
    static constexpr auto shownFor = std::chrono::seconds(4);

    ToastBanner(Support::Published<std::optional<std::string>>& toast, Support::MainExecutor& executor,
                QWidget* parent = nullptr);
    ~ToastBanner() override;

private:
    void show(const std::optional<std::string>& text);

    Support::Published<std::optional<std::string>>& toast_;
    Support::MainExecutor& executor_;
    std::optional<std::string> kept_;
    // Each shown text gets a new generation; a timer of an older one does nothing. The timer
    // holds it weakly, so a banner that is gone is never touched.
    std::shared_ptr<unsigned> generation_ = std::make_shared<unsigned>(0);
    Support::Subscription subscription_;
};

} // namespace TessalyApp

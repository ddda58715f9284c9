#include "Tessaly/app/widgets/ToastBanner.hpp"

namespace TessalyApp {

ToastBanner::ToastBanner(Support::Published<std::optional<std::string>>& toast,
                         Support::MainExecutor& executor, QWidget* parent)
    : QLabel(parent), toast_(toast), executor_(executor) {
    setObjectName("toast");
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet("QLabel#toast { padding: 10px; border-radius: 8px; background: rgba(250, 250, 250, 240); "
                  "border: 1px solid rgba(0, 0, 0, 40); "
                  "color: black; }");
    subscription_ = toast_.observe([this](const std::optional<std::string>& text) { show(text); });
    show(toast_.get());
}

ToastBanner::~ToastBanner() {
    subscription_.cancel();
    if (kept_ && toast_.get() == kept_) toast_ = std::nullopt;
}

void ToastBanner::show(const std::optional<std::string>& text) {
    setVisible(text.has_value());
    setText(QString::fromStdString(text.value_or("")));
    if (text == kept_) return;
    kept_ = text;
    const unsigned generation = ++*generation_;
    if (!text) return;
    executor_.postAfter(shownFor, [this, alive = std::weak_ptr<unsigned>(generation_), generation] {
        const auto current = alive.lock();
        if (!current || *current != generation) return;
        if (toast_.get() == kept_) toast_ = std::nullopt;
    });
}

} // namespace TessalyApp

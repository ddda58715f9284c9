#include "Tessaly/app/widgets/ToastBanner.hpp"

#include <QToolButton>

#include <algorithm>

namespace TessalyApp {

namespace {

constexpr char reportLook[] =
    "QLabel#toast { padding: 10px; border-radius: 8px; background: rgba(250, 250, 250, 240); "
    "border: 1px solid rgba(0, 0, 0, 40); color: black; }";
// Room on the right for the close button.
constexpr char failureLook[] =
    "QLabel#toast { padding: 10px 36px 10px 10px; border-radius: 8px; "
    "background: rgba(253, 236, 234, 245); border: 1px solid #d93025; color: black; }";

} // namespace

ToastBanner::ToastBanner(Support::Published<std::optional<Toast>>& toast, Support::MainExecutor& executor,
                         QWidget* parent)
    : QLabel(parent), toast_(toast), executor_(executor), dismiss_(new QToolButton(this)), forget_(new QToolButton(this)) {
    setObjectName("toast");
    // A toast may quote a link's query or a server's words: never read as markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    dismiss_->setText("✕");
    dismiss_->setToolTip("Dismiss");
    dismiss_->setAutoRaise(true);
    connect(dismiss_, &QToolButton::clicked, this, [this] { toast_ = std::nullopt; });
    forget_->setText("Forget");
    forget_->setToolTip("Forget Tessaly's record of this interrupted delivery; nothing in its place changes");
    forget_->setVisible(false);
    connect(forget_, &QToolButton::clicked, this, [this] {
        if (const auto shown = toast_.get(); shown && !shown->forgettable.empty() && forgetPlace_)
            forgetPlace_(shown->forgettable);
    });
    subscription_ = toast_.observe([this](const std::optional<Toast>& next) { show(next); });
    show(toast_.get());
}

ToastBanner::~ToastBanner() {
    subscription_.cancel();
    if (kept_ && toast_.get() == kept_) toast_ = std::nullopt;
}

void ToastBanner::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    dismiss_->move(width() - dismiss_->width() - 6, (height() - dismiss_->height()) / 2);
    forget_->move(width() - dismiss_->width() - forget_->sizeHint().width() - 10,
                  (height() - forget_->sizeHint().height()) / 2);
}

void ToastBanner::fitInto(int room) {
    ensurePolished();
    // The look's padding and border, and the close button's room, lie outside the contents.
    const int frame = width() - contentsRect().width();
    const int oneLine = fontMetrics().horizontalAdvance(text()) + frame + 1;
    const int width = std::min(oneLine, std::max(room, 1));
    setFixedWidth(width);
    // An empty label has no height for a width; it is hidden then anyway.
    const int height = heightForWidth(width);
    setFixedHeight(height > 0 ? height : sizeHint().height());
}

void ToastBanner::show(const std::optional<Toast>& toast) {
    const bool failure = toast && toast->kind == Toast::Kind::failure;
    setVisible(toast.has_value());
    setText(QString::fromStdString(toast ? toast->text : std::string()));
    setStyleSheet(failure ? failureLook : reportLook);
    // Only a failure has something to click; a report lets clicks through to the face below.
    setAttribute(Qt::WA_TransparentForMouseEvents, !failure);
    dismiss_->setVisible(failure);
    forget_->setVisible(failure && !toast->forgettable.empty());
    if (toast == kept_) return;
    kept_ = toast;
    const unsigned generation = ++*generation_;
    if (!toast || failure) return;
    executor_.postAfter(shownFor, [this, alive = std::weak_ptr<unsigned>(generation_), generation] {
        const auto current = alive.lock();
        if (!current || *current != generation) return;
        if (toast_.get() == kept_) toast_ = std::nullopt;
    });
}

} // namespace TessalyApp

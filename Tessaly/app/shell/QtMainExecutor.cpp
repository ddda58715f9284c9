#include "Tessaly/app/shell/QtMainExecutor.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <sys/timerfd.h>
#include <unistd.h>

namespace TessalyApp {

namespace {

/// One delayed piece of work on the boot clock, which goes on counting while the computer
/// sleeps: a message due during a suspend is due on waking, not seconds after it. Qt's own
/// timers count only the time awake. Lives as a child of the executor's context, so shutdown
/// drops it with the rest.
class BootTimer : public QObject {
public:
    BootTimer(QObject* context, std::chrono::nanoseconds delay, std::function<void()> work)
        : QObject(context), work_(std::move(work)) {
        descriptor_ = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
        if (descriptor_ < 0) {
            // Without a timer descriptor the work is at least never lost.
            QMetaObject::invokeMethod(
                this, [this] { fire(); }, Qt::QueuedConnection);
            return;
        }
        // A zero value would disarm the timer: the shortest delay is a nanosecond.
        const auto due = std::max(delay, std::chrono::nanoseconds(1));
        itimerspec spec{};
        spec.it_value.tv_sec =
            static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(due).count());
        spec.it_value.tv_nsec = static_cast<long>((due % std::chrono::seconds(1)).count());
        timerfd_settime(descriptor_, 0, &spec, nullptr);
        notifier_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { fire(); });
    }

    ~BootTimer() override {
        delete notifier_;
        if (descriptor_ >= 0) ::close(descriptor_);
    }

private:
    void fire() {
        if (notifier_) notifier_->setEnabled(false);
        const auto work = std::move(work_);
        deleteLater();
        work();
    }

    std::function<void()> work_;
    int descriptor_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace

QtMainExecutor::QtMainExecutor() : state_(std::make_shared<State>()) {
    state_->context = new QObject();
}

QtMainExecutor::~QtMainExecutor() {
    shutdown();
}

void QtMainExecutor::post(std::function<void()> work) {
    std::scoped_lock lock(state_->mutex);
    // Posting events is thread-safe; holding the lock keeps the context alive until the event
    // is queued, and deleting the context discards what is still queued for it.
    if (state_->context) QMetaObject::invokeMethod(state_->context, std::move(work), Qt::QueuedConnection);
}

void QtMainExecutor::postAfter(Clock::duration delay, std::function<void()> work) {
    // The timer is started on the main thread, where its context lives.
    post([state = std::weak_ptr<State>(state_), delay, work = std::move(work)]() mutable {
        const auto alive = state.lock();
        if (!alive || !alive->context) return;
        new BootTimer(alive->context, delay, std::move(work));
    });
}

bool QtMainExecutor::isMainThread() const {
    const auto* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void QtMainExecutor::shutdown() {
    QObject* context = nullptr;
    {
        std::scoped_lock lock(state_->mutex);
        context = std::exchange(state_->context, nullptr);
    }
    delete context;
}

} // namespace TessalyApp

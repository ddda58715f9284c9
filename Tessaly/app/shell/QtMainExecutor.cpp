#include "Tessaly/app/shell/QtMainExecutor.hpp"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace TessalyApp {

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
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    // The timer is started on the main thread, where its context lives.
    post([state = std::weak_ptr<State>(state_), milliseconds, work = std::move(work)]() mutable {
        const auto alive = state.lock();
        if (!alive || !alive->context) return;
        QTimer::singleShot(std::chrono::milliseconds(milliseconds), Qt::PreciseTimer, alive->context,
                           std::move(work));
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

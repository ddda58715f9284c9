#pragma once

#include "support/concurrency/Published.hpp"

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace TessalyApp {

/// Redraws a view that reads several published values. A value is stored only after its
/// observers have run, so the view draws once the assignment is done: any number of changes
/// in one turn of the event loop cost one drawing, and that drawing reads every value as it now
/// is. Owned by the view (a child QObject), so nothing is drawn after the view is gone.
/// Main thread only.
class Redraw : public QObject {
public:
    Redraw(QObject* view, std::function<void()> draw) : QObject(view), draw_(std::move(draw)) {}

    /// Redraws after every assignment of `value`.
    template <class T> Redraw& on(Support::Published<T>& value) {
        subscriptions_.push_back(value.observe([this](const T&) { schedule(); }));
        return *this;
    }

    /// Draws at the next turn of the event loop, once however often it is asked.
    void schedule() {
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pending_ = false;
                draw_();
            },
            Qt::QueuedConnection);
    }

    /// Draws now.
    void now() { draw_(); }

private:
    std::function<void()> draw_;
    std::vector<Support::Subscription> subscriptions_;
    bool pending_ = false;
};

} // namespace TessalyApp

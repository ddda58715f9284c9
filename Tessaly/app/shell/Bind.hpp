#pragma once

#include "support/concurrency/Published.hpp"

#include <QObject>
#include <QSignalBlocker>
#include <utility>

namespace TessalyApp {

namespace BindDetail {

/// Holds one observation for as long as the widget it belongs to lives.
class Holder : public QObject {
public:
    Holder(QObject* owner, Support::Subscription subscription)
        : QObject(owner), subscription_(std::move(subscription)) {}

private:
    Support::Subscription subscription_;
};

} // namespace BindDetail

/// Draws `owner` from `value` now and on every later assignment, for as long as `owner` lives.
/// Signals of `owner` are blocked while it is drawn, so showing a value never counts as an
/// edit that would write it back. Main thread only.
template <class T, class Draw> void bind(Support::Published<T>& value, QObject* owner, Draw draw) {
    {
        const QSignalBlocker blocker(owner);
        draw(value.get());
    }
    new BindDetail::Holder(owner, value.observe([owner, draw](const T& next) {
        const QSignalBlocker blocker(owner);
        draw(next);
    }));
}

} // namespace TessalyApp

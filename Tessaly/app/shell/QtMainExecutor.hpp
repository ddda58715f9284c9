#pragma once

#include "support/concurrency/MainExecutor.hpp"

#include <memory>
#include <mutex>

class QObject;

namespace TessalyApp {

/// The main actor over Qt's GUI thread: posted work runs there through the event loop, and
/// delayed work through a timer on the boot clock, which counts through a suspend. Made on the
/// GUI thread.
///
/// Work posted after shutdown() (a print that finishes while the program quits) is dropped
/// instead of reaching a model or widgets that are gone. Any thread may post.
class QtMainExecutor : public Support::MainExecutor {
public:
    QtMainExecutor();
    ~QtMainExecutor() override;

    void post(std::function<void()> work) override;
    void postAfter(Clock::duration delay, std::function<void()> work) override;
    bool isMainThread() const override;

    /// Drops queued and later work. Main thread; called before the model goes away.
    void shutdown();

private:
    struct State {
        std::mutex mutex;
        QObject* context = nullptr; // null after shutdown
    };
    std::shared_ptr<State> state_;
};

} // namespace TessalyApp

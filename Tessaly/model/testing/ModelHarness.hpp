#pragma once

// A model under test: the manual executor, a worker queue the test runs, settings in memory,
// a store in a scratch folder, a fixed clock and counted UUIDs, and the environment as a map.

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/MemorySettings.hpp"
#include "support/concurrency/ManualExecutor.hpp"
#include "support/files/StateFolder.hpp"
#include "support/testing/ScratchFolder.hpp"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace TessalyModel {

/// A toast as a failing expectation shows it.
inline void PrintTo(const AppModel::Toast& toast, std::ostream* out) {
    *out << (toast.kind == AppModel::Toast::Kind::failure ? "failure \"" : "report \"") << toast.text << '"';
}

} // namespace TessalyModel

namespace TessalyModelTest {

/// Work handed to the worker waits here until the test runs it, on the test's thread.
class QueuedWorker {
public:
    TessalyModel::AppModel::Worker worker() {
        return [queue = queue_](std::function<void()> work) { queue->push_back(std::move(work)); };
    }
    std::size_t pending() const { return queue_->size(); }
    /// Runs the oldest piece of work; false when none waits.
    bool runOne() {
        if (queue_->empty()) return false;
        auto work = std::move(queue_->front());
        queue_->pop_front();
        work();
        return true;
    }

private:
    std::shared_ptr<std::deque<std::function<void()>>> queue_ = std::make_shared<std::deque<std::function<void()>>>();
};

/// 2026-03-14 12:00:00 UTC, the clock every harness model reads.
inline Support::TimePoint fixedNow() {
    return std::chrono::sys_days(std::chrono::year(2026) / 3 / 14) + std::chrono::hours(12);
}

struct ModelHarness {
    SupportTest::ScratchFolder scratch;
    std::filesystem::path storeRoot = scratch.path() / "store";
    std::filesystem::path home = scratch.path() / "home";
    std::shared_ptr<Support::ManualExecutor> main = std::make_shared<Support::ManualExecutor>();
    std::shared_ptr<TessalyModel::MemorySettings> settings = std::make_shared<TessalyModel::MemorySettings>();
    QueuedWorker worker;
    std::map<std::string, std::string> environment;
    /// The endpoints the model asked a network transport for, in order.
    std::vector<PTSLKit::PTSLEndpoint> endpoints;
    /// What the network transport factory hands out; nullptr: a transport that refuses.
    std::function<std::shared_ptr<PTSLKit::PTSLTransport>(const PTSLKit::PTSLEndpoint&)> network;
    int uuids = 0;
    /// The platform back end; none keeps the workspace out of reach.
    std::shared_ptr<KeloAPIKit::KeloBackend> backend;
    std::shared_ptr<TessalyModel::AppModel> model;

    /// The engineer's ledger as the model finds it in this harness's home (AppModel::ledger), for
    /// before the model is made.
    TessalyCore::DeliveryLedger ledger() const {
        const auto state = environment.find("XDG_STATE_HOME");
        return TessalyCore::DeliveryLedger::in(Support::StateFolder::ofUser(
            Support::StateFolder::appName,
            state == environment.end() ? std::nullopt : std::optional<std::string>(state->second), home));
    }

    TessalyModel::AppModel::Seams seams() {
        TessalyModel::AppModel::Seams seams{main, settings, TessalyCore::LocalStore(storeRoot)};
        seams.worker = worker.worker();
        seams.backend = backend;
        seams.environment = [this](std::string_view name) -> std::optional<std::string> {
            const auto found = environment.find(std::string(name));
            if (found == environment.end()) return std::nullopt;
            return found->second;
        };
        seams.home = home;
        seams.now = fixedNow;
        seams.newUUID = [this] { return "UUID-" + std::to_string(++uuids); };
        seams.networkTransport = [this](const PTSLKit::PTSLEndpoint& endpoint) -> std::shared_ptr<PTSLKit::PTSLTransport> {
            endpoints.push_back(endpoint);
            if (network) return network(endpoint);
            return std::make_shared<RefusingTransport>();
        };
        return seams;
    }

    /// Leaves the start's recovery of the deliveries waiting in the worker queue, for the test to
    /// run (the next make() only).
    bool holdRecovery = false;

    /// Makes the model with the local Spec Sheet read, as the file has it, and the start's
    /// recovery of the deliveries done (unless `holdRecovery`); its start-up connect waits in the
    /// executor until the test settles.
    TessalyModel::AppModel& make() {
        // The read of the Spec Sheet and the recovery of the deliveries, the first work the model
        // hands over, run at once, and their results are taken before the start-up tasks posted
        // after them.
        auto made = seams();
        made.worker = [atOnce = std::make_shared<int>(std::exchange(holdRecovery, false) ? 1 : 2),
                       queued = worker.worker()](std::function<void()> work) {
            if (*atOnce > 0) {
                --*atOnce;
                work();
            } else {
                queued(std::move(work));
            }
        };
        // Work an earlier model left in the executor then finds none and does nothing, as it
        // would once this one replaced it.
        model.reset();
        model = TessalyModel::AppModel::make(std::move(made));
        while (!model->isSpecSheetRead.get() && main->runOne()) {
        }
        if (!model->isSpecSheetRead.get()) throw std::logic_error("the model's start read no Spec Sheet first");
        while (!model->areDeliveriesRecovered.get() && main->runOne()) {
        }
        return *model;
    }

    /// Runs main-thread work and worker work until neither has any left.
    void settle() {
        for (bool ran = true; ran;) {
            ran = main->runAll() > 0;
            while (worker.runOne())
                ran = true;
        }
    }

    /// A transport with no DAW behind it.
    class RefusingTransport : public PTSLKit::PTSLTransport {
    public:
        PTSLKit::PTSLResponse send(const PTSLKit::PTSLRequest&, std::stop_token) override {
            throw std::runtime_error("nothing listens");
        }
        void close() noexcept override {}
    };
};

} // namespace TessalyModelTest

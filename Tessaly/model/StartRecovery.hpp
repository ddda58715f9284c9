#pragma once

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/StartCheck.hpp"
#include "core/delivery/DeliveryLedger.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TessalyModel {

/// The model's journey at start: what a kill or a crash left behind is put right before
/// anything new is written, and what the store holds is read into the model, each file that does
/// not read said (StartCheck). In order:
/// 1. sweepStore(): the temporaries of writes cut short in the private store, and what killed
///    zip deliveries left staged in the user's own temporary folder. Main thread.
/// 2. readStore(): the store's files checked and read; `toast` says what did not read, and an
///    answer limit set that is no limit. Main thread: the engineer's ledger is not read here.
/// 3. recoverDeliveries(), handed to the worker once the window can show: the engineer's ledger
///    (DeliveryLedger) is listed once; History's deliveries at the places it holds as interrupted
///    are marked as being recovered; every record of that listing is carried out (a place a copy
///    cut short never changed is left as it is, none of its files read), and History keeps what each
///    finished (the run it brought, the run it names as replaced) before the record is cleared;
///    History's places the record said were cut short are looked at. Its lines join the toast,
///    and deliveries wait for it (deliveriesRecovered()). Only then, on the worker and within
///    `lookLimit`, History's places and the folders above them are looked through for folders an
///    earlier version set aside during a Replace, named, never touched.
/// 4. sheetRead(): once the worker has read the local Spec Sheet, what it found is said in its
///    place among the other files' lines.
/// Nothing in a delivery's root or place is swept by name: a place is written by others.
/// Main thread; the model keeps the object until both the sheet and the deliveries are done.
class StartRecovery {
public:
    explicit StartRecovery(AppModel& model) : model_(model) {}

    StartRecovery(const StartRecovery&) = delete;
    StartRecovery& operator=(const StartRecovery&) = delete;

    /// Before anything reads the store.
    void sweepStore();
    /// Once the delivery root is read.
    void readStore();
    /// Hands the worker the recovery of the deliveries; its lines are said when it comes back.
    void recoverDeliveries();
    /// The start check's line about the local Spec Sheet, when it has one (StartCheck::Sheet).
    void sheetRead(const std::optional<std::string>& line);
    /// True once the worker's recovery of the deliveries came back.
    bool deliveriesRecovered() const { return deliveriesRecovered_; }

    /// What the worker is given: copies of what the model held when the recovery began.
    struct Recovery {
        TessalyCore::LocalStore store;
        TessalyCore::DeliveryLedger ledger;
        std::vector<TessalyCore::PrintRun> runs;
        std::vector<TessalyCore::DeliveryRecord> deliveries;
        /// The destinations as set, for the label of a delivery History keeps from the record.
        std::vector<TessalyCore::DeliveryDestination> known;
        Support::TimePoint now;
        std::string sentTo;
        std::function<std::string()> newUUID; ///< the id of a delivery History keeps from the record
        std::chrono::milliseconds lookLimit;  ///< how long the look for set-aside folders may take
    };
    /// What it found, for the main thread.
    struct Recovered {
        std::vector<std::string> lines;       ///< what was finished, taken back, recorded or found
        std::vector<TessalyCore::DeliveryRecord> deliveries; ///< History as recorded now, newest first
        std::vector<AppModel::Absent> absent;  ///< History's places found holding no delivery of their run
        /// History's places and those the record held: looked through for set-aside folders.
        std::set<std::filesystem::path> places{};
        /// The record still holds a delivery that could be neither finished nor taken back: the
        /// lines ask the engineer to act, and stay in view until dismissed.
        bool leftInterrupted = false;
        /// The places of the records the ledger still holds once carried out, as the start's
        /// listing read them: those the engineer may forget.
        std::vector<std::string> kept{};
    };
    /// The start's one listing of `ledger`, on the worker: what a write of a record cut short left
    /// goes first. Never throws.
    static std::vector<TessalyCore::DeliveryLedger::Entry> listing(const TessalyCore::DeliveryLedger& ledger);
    /// The recovery itself, on the worker, from `listing` (listing()): reads and writes the store
    /// and the places recorded. In steps: the places the listing holds as interrupted are noted; each record is carried out;
    /// History takes every outcome the ledger keeps, whoever carried it out; what the ledger still
    /// holds is said; the places cut short are looked at. Never throws.
    static Recovered recover(const Recovery& recovery, const std::vector<TessalyCore::DeliveryLedger::Entry>& listing);

    /// Says what the worker's recovery found (recover()), beside the store's lines.
    void took(const Recovered& recovered);
    /// Says the lines of the look for set-aside folders beside what the toast shows.
    static void sayAside(AppModel& model, const std::vector<std::string>& lines);

    /// How long the look for set-aside folders may take in all, on a share that does not answer.
    std::chrono::milliseconds lookLimit{std::chrono::seconds(20)};

private:
    /// Sets `toast` to all the start has to say so far, when it has anything.
    void say();

    AppModel& model_;
    StartCheck check_;
    /// Where among the check's lines the Spec Sheet's goes: after the store's other files, before
    /// what the notes of deliveries under way said.
    std::size_t sheetLineAt_ = 0;
    std::string recovered_;
    bool leftInterrupted_ = false;
    std::optional<std::string> answerLimit_;
    bool deliveriesRecovered_ = false;
};

} // namespace TessalyModel

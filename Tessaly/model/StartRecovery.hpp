#pragma once

#include "Tessaly/model/AppModel.hpp"
#include "Tessaly/model/DeliveryJournal.hpp"
#include "Tessaly/model/StartCheck.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace TessalyModel {

/// The model's journey at start: what a kill or a crash left behind is put right before
/// anything new is written, and what the store holds is read into the model, each file that does
/// not read said (StartCheck). In order:
/// 1. sweepStore(): the temporaries of writes cut short in the store, and what killed zip
///    deliveries left staged.
/// 2. recover(): the store's files checked and read; what killed deliveries left in the folders
///    the model knows and the notes of deliveries under way name is swept, and a delivery Replace
///    had moved aside goes back; a delivery that was put in place but never recorded is recorded
///    from the delivery document found there, with the delivery it replaced; the notes read are
///    cleared, but for one whose record could not be saved; `toast` says what was found, and an
///    answer limit set that is no limit.
/// 3. sheetRead(): once the worker has read the local Spec Sheet, what it found is said in its
///    place among the other files' lines.
/// Main thread; the model keeps the object from its making until the Spec Sheet is read.
class StartRecovery {
public:
    explicit StartRecovery(AppModel& model) : model_(model) {}

    StartRecovery(const StartRecovery&) = delete;
    StartRecovery& operator=(const StartRecovery&) = delete;

    /// Before anything reads the store.
    void sweepStore();
    /// Once the delivery root is read.
    void recover();
    /// The start check's line about the local Spec Sheet, when it has one (StartCheck::Sheet).
    void sheetRead(const std::optional<std::string>& line);

private:
    /// Only names of ours that no delivery under way holds are taken (Support::removeInterruptedWrites).
    std::vector<std::string> sweepFolders(const DeliveryJournal::Followed& underWay);
    /// Records the deliveries of the notes `followed` that are in place but not in the store, and
    /// takes the notes whose record could not be saved out of `followed`, so they stay for the
    /// next start. Returns what the engineer is told: a line per delivery recorded or not saved.
    std::vector<std::string> recordFound(const DeliveryJournal::Notes& notes, DeliveryJournal::Followed& followed);

    /// Sets `toast` to all the start has to say so far, when it has anything.
    void say();

    AppModel& model_;
    StartCheck check_;
    /// Where among the check's lines the Spec Sheet's goes: after the store's other files, before
    /// what the notes of deliveries under way said.
    std::size_t sheetLineAt_ = 0;
    std::string recovered_;
    std::optional<std::string> answerLimit_;
};

} // namespace TessalyModel

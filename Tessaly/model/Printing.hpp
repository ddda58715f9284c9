#pragma once

#include "Tessaly/model/AppModel.hpp"
#include "core/print/PrintEvent.hpp"
#include "core/recipes/PrintVersion.hpp"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace TessalyModel {

/// The model's journey from the selected print list to a run of checked prints: starting a
/// print, the mastering hand-off, stopping it, and the lines its events show. AppModel's
/// operations of the same names forward here and document what each does. Main thread, like
/// the model; work that comes back reaches this object only through the model, so it is
/// dropped once the model is released.
class Printing {
public:
    explicit Printing(AppModel& model) : model_(model) {}

    Printing(const Printing&) = delete;
    Printing& operator=(const Printing&) = delete;

    void startPrint(std::optional<std::vector<TessalyCore::PrintVersion>> versions, std::string note);
    void cancelPrint();
    /// Once the DAW answers again after leaving a request unanswered: what the note of mutes of
    /// the open session holds (MutesLedger) and the session still holds muted is un-muted, said
    /// in the events and the toast; where it cannot be, the toast says which tracks stay muted
    /// until the next print. Nothing while a print runs: it takes them back itself.
    void undoMutesLeft();
    /// Adds the one-version list for the Spec Sheet's first mastering row whose target mentions
    /// `engineer` (else its first mastering row), selects it and prints it; without a mastering
    /// row it says so.
    void printToMastering(const std::optional<std::string>& engineer);

    /// The log line of one print event.
    static std::string eventLine(const TessalyCore::PrintEvent& event);

private:
    AppModel& model_;
    std::shared_ptr<std::stop_source> printStop_;
};

} // namespace TessalyModel

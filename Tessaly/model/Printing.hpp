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
    void cancelPrintToQuit();
    /// Once the DAW answers again (a look after it left a request unanswered, or a new
    /// connection): what the note of mutes of the open session holds (MutesLedger) is un-muted
    /// while the session holds every one of those tracks muted, as its print left them, said in
    /// the events and the toast; where the engineer changed one since, nothing is un-muted and
    /// the note goes, said the same way; where they cannot be taken back (the DAW fails, or a
    /// print of the session elsewhere holds the note's turn), the window says which tracks stay
    /// muted and why. Nothing while a print runs: it takes them back itself. `facts`: the
    /// session as just read (none: read again first).
    void undoMutesLeft(std::optional<PTSLKit::PTSLClient::SessionFacts> facts = std::nullopt);
    /// Adds the one-version list for the Spec Sheet's first mastering row whose target mentions
    /// `engineer` (else its first mastering row), selects it and prints it; without a mastering
    /// row it says so.
    void printToMastering(const std::optional<std::string>& engineer);

    /// The log line of one print event.
    static std::string eventLine(const TessalyCore::PrintEvent& event);

private:
    AppModel& model_;
    std::shared_ptr<std::stop_source> printStop_;
    /// Gives up on the DAW for the running print (PrintRunner::Job::giveUp).
    std::shared_ptr<std::stop_source> giveUp_;
    Support::Subscription givingUp_; ///< while a cancelled print's quit waits for the DAW to answer
    bool undoing_ = false; ///< a taking back of what a print left muted is under way
};

} // namespace TessalyModel

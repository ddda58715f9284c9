#pragma once

#include "Tessaly/model/AppModel.hpp"
#include "core/print/PrintEvent.hpp"
#include "core/print/PrintRunner.hpp"
#include "core/recipes/PrintVersion.hpp"

#include <memory>
#include <optional>
#include <set>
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
    /// connection): where a print of this launch made the note of mutes of the open session
    /// (MutesLedger), each noted track the session holds muted, known by its id, is un-muted
    /// (PrintRunner::undoMutesLeft), said in the events and the toast; where they cannot be
    /// taken back (the DAW fails, or a print of the session elsewhere holds the note's turn), the
    /// window says which tracks stay muted and why. A note no print of this launch made is the
    /// engineer's: while the session plays a noted track muted, `mutesQuestion` asks. Nothing
    /// while a print runs: it settles the note itself. `facts`: the session as just read (none:
    /// read again first).
    void undoMutesLeft(std::optional<PTSLKit::PTSLClient::SessionFacts> facts = std::nullopt);
    void answerMutes(std::optional<bool> takeBack);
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
    /// The runs this launch's prints made: a note of mutes one of them left is theirs to take
    /// back; any other is the engineer's to settle.
    std::set<std::string> ownRuns_;
    /// The print asked for that waits for the answer to `mutesQuestion`.
    struct WaitingPrint {
        std::optional<std::vector<TessalyCore::PrintVersion>> versions;
        std::string note;
    };
    std::optional<WaitingPrint> waitingPrint_;
    /// The engineer's answer to `mutesQuestion`, for the print that waited for it.
    struct Answered {
        TessalyCore::MutesLeft note;
        TessalyCore::PrintRunner::Job::MutesAnswer answer;
    };
    std::optional<Answered> answered_;
};

} // namespace TessalyModel

#pragma once

#include "core/delivery/DeliveryEngine.hpp"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyModel {

/// The texts that several of the model's journeys show in the same words. Pure: any thread.
struct ModelText {
    /// What a print or a track change says without a DAW session.
    static constexpr const char* notConnected = "not connected to Pro Tools";

    /// The failure's own text (what() of a standard exception), "unknown error" for anything else.
    static std::string describe(const std::exception_ptr& failure);
    /// "Kick, Snare": the names in order, separated by a comma and a space.
    static std::string joined(const std::vector<std::string>& names);
    /// "could not save the run in /store/runs: cannot write 'r1.json': No space left on device"
    static std::string notSaved(std::string_view what, const std::filesystem::path& folder, std::string_view reason);

    /// "2026-12-13 22.40.07Z": an internet date-time as run folders are named, to the second
    /// with its zone; any other text as it is.
    static std::string timeText(const std::string& internetDateTime);
    /// "a.wav, b.wav, c.wav and 2 more": the first `shown` names, then how many others.
    static std::string someOf(const std::vector<std::string>& names, std::size_t shown = 3);

    /// The question about other runs' deliveries where `run` would go.
    struct OtherDeliveryQuestion {
        /// Each place, whose run it holds, what Replace removes, replaces and keeps there.
        std::string text;
        std::string informative; ///< what the answers do
        bool replaceable = true; ///< false: only Keep Both and Cancel are offered
    };
    /// An interrupted delivery of the engineer's there is named by its runs, and `notes` (what
    /// else the places hold) follow.
    static OtherDeliveryQuestion otherDeliveryQuestion(const std::string& runStartedAt,
                                                       const std::vector<TessalyCore::DeliveryEngine::OtherDelivery>& others,
                                                       const std::vector<std::string>& notes = {});
    /// A run's id as the engineer's lines name it: its first eight characters.
    static std::string shortRun(const std::string& runId);
    /// A run as History names it, by its time: "the run printed 2026-03-01 14.05.09Z"; one that
    /// is not among `runs`, "run " and its short id.
    static std::string runNamed(const std::vector<TessalyCore::PrintRun>& runs, const std::string& runId);
};

} // namespace TessalyModel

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
    /// "delivered 8 prints" ("1 print"): the prints of `run` a delivery to `destinations` places
    /// carried. Every place gets the same passed prints, so the count is the run's, not the
    /// files and links written; none went anywhere without a place.
    static std::string deliveredPrints(const TessalyCore::PrintRun& run, std::size_t destinations);

    /// The question about other runs' deliveries where `run` would go.
    struct OtherDeliveryQuestion {
        std::string text;        ///< each place, whose run it holds, what Replace removes and keeps there
        std::string informative; ///< what the answers do
        bool replaceable = true; ///< false: only Keep Both and Cancel are offered
    };
    static OtherDeliveryQuestion otherDeliveryQuestion(const std::string& runStartedAt,
                                                       const std::vector<TessalyCore::DeliveryEngine::OtherDelivery>& others);
};

} // namespace TessalyModel

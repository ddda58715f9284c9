#pragma once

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
};

} // namespace TessalyModel

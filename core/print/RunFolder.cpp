#include "core/print/RunFolder.hpp"

#include <algorithm>
#include <system_error>

namespace TessalyCore {

namespace fs = std::filesystem;

std::string RunFolder::name(Support::TimePoint startedAt) {
    std::string text = Support::internetDateTime(startedAt);
    std::replace(text.begin(), text.end(), 'T', ' ');
    std::replace(text.begin(), text.end(), ':', '.');
    return text;
}

fs::path RunFolder::claim(const fs::path& outputFolder, Support::TimePoint startedAt) {
    const std::string base = name(startedAt);
    std::error_code error;
    fs::create_directories(outputFolder, error);
    for (int count = 1;; ++count) {
        const fs::path folder = outputFolder / (count == 1 ? base : base + " " + std::to_string(count));
        error.clear();
        if (fs::create_directory(folder, error)) return folder;
        // A name taken by a folder or a file: the next one. Any other failure: give up here.
        std::error_code missing;
        if (!fs::exists(folder, missing)) return folder;
    }
}

} // namespace TessalyCore

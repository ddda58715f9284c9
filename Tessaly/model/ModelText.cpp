#include "Tessaly/model/ModelText.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace TessalyModel {

std::string ModelText::describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

std::string ModelText::joined(const std::vector<std::string>& names) {
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string ModelText::notSaved(std::string_view what, const std::filesystem::path& folder, std::string_view reason) {
    return fmt::format("could not save {} in {}: {}", what, folder.string(), reason);
}

} // namespace TessalyModel

/*
 * Builds the operator's connection settings from two environment variables, all or nothing: each
 * is looked up and trimmed, the base must also parse as a URL with a host, and the first failure
 * ends the attempt.
 */
#include "platform/code/BuildOperator.hpp"

#include "support/text/UnicodeSpace.hpp"

namespace KeloAPIKit {
namespace {

std::optional<std::string> trimmedSetting(const std::map<std::string, std::string>& environment,
                                          std::string_view name) {
    const auto found = environment.find(std::string(name));
    if (found == environment.end()) return std::nullopt;
    const std::string_view value = Support::UnicodeSpace::trimmed(found->second);
    // A variable holding only white space counts as unset, so the caller needs just one check.
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

} // namespace

std::optional<BuildOperator> BuildOperator::fromEnvironment(const std::map<std::string, std::string>& environment) {
    const auto base = trimmedSetting(environment, apiVariable);
    if (!base) return std::nullopt;
    auto url = URL::parse(*base);
    if (!url || !url->hasHost()) return std::nullopt;
    auto key = trimmedSetting(environment, keyVariable);
    if (!key) return std::nullopt;
    return BuildOperator{std::move(*url), std::move(*key)};
}

} // namespace KeloAPIKit

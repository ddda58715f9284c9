/*
 * Meets the presentation operations with the error serviceUnavailable() builds, thrown before an
 * argument is read. No page or detail is ever constructed, so callers need only handle the
 * exception.
 */
#include "platform/fallbacks/UnavailablePresentationsService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

PresentationPage UnavailablePresentationsService::list(const std::optional<std::string>&,
                                                       const std::optional<std::string>&,
                                                       const std::optional<std::string>&, std::int64_t,
                                                       std::stop_token) {
    throw serviceUnavailable();
}

PresentationDetail UnavailablePresentationsService::get(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

PresentationDetail UnavailablePresentationsService::create(const std::string&, const std::optional<std::string>&,
                                                           const std::optional<std::string>&, std::stop_token) {
    throw serviceUnavailable();
}

// The nested optional can hold three cases: nullopt outside, a set outer value holding nullopt,
// and a set outer value holding an id. Here all three end in the same throw.
PresentationDetail UnavailablePresentationsService::update(const std::string&, const std::optional<std::string>&,
                                                           const std::optional<std::optional<std::string>>&,
                                                           const std::optional<std::string>&, std::stop_token) {
    throw serviceUnavailable();
}

// Passing true or false makes no difference: no PresentationImportant comes back, so a caller must
// not treat the mark as changed.
PresentationImportant UnavailablePresentationsService::setImportant(const std::string&, bool, std::stop_token) {
    throw serviceUnavailable();
}

} // namespace KeloAPIKit

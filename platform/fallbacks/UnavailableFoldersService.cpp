/*
 * Answers the folder operations, reads and changes alike, by throwing what serviceUnavailable()
 * builds, so none returns a value or depends on an earlier call.
 */
#include "platform/fallbacks/UnavailableFoldersService.hpp"

#include "platform/fallbacks/FeatureUnavailable.hpp"

namespace KeloAPIKit {

std::vector<Folder> UnavailableFoldersService::list(std::stop_token) {
    throw serviceUnavailable();
}

Folder UnavailableFoldersService::create(const std::string&, const std::optional<std::string>&, std::stop_token) {
    throw serviceUnavailable();
}

void UnavailableFoldersService::rename(const std::string&, const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

// A nullopt parent and a given one take the same path, since neither is looked at.
void UnavailableFoldersService::move(const std::string&, const std::optional<std::string>&, std::stop_token) {
    throw serviceUnavailable();
}

void UnavailableFoldersService::remove(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

FolderCrumbs UnavailableFoldersService::fetchCrumbs(const std::string&, std::stop_token) {
    throw serviceUnavailable();
}

// True and false both throw, so a caller cannot mistake the refusal for an empty list of
// suggestions.
std::vector<Folder> UnavailableFoldersService::suggested(bool, std::stop_token) {
    throw serviceUnavailable();
}

} // namespace KeloAPIKit

#pragma once

#include "platform/account/AccountService.hpp"
#include "platform/foundation/CredentialStore.hpp"
#include "platform/memory/MemoryGate.hpp"
#include "platform/memory/MemoryState.hpp"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

namespace KeloAPIKit {

/// The account settings of the demo user, kept in the state's seed: profile, theme, user and
/// display name, support requests and where new documents go. Checks what it is given as the
/// platform does and refuses with the platform's codes before changing anything. Announces
/// nothing. Every call passes the gate first (KeloError::unauthorized without a stored pair).
/// Characters are grapheme clusters. A small value over shared parts: any thread.
class MemoryAccountService final : public AccountService {
public:
    MemoryAccountService(std::shared_ptr<MemoryState> state, std::shared_ptr<CredentialStore> credentials);

    /// The support categories accepted, exactly as written.
    static constexpr std::array<std::string_view, 4> supportCategories{"general", "billing", "technical", "account"};
    static constexpr std::size_t longestSubject = 200;
    static constexpr std::size_t longestMessage = 5000;
    /// The fewest characters of a user name.
    static constexpr std::size_t shortestUsername = 3;

    AccountProfile profile(std::stop_token stop = {}) override;
    ThemePreference theme(std::stop_token stop = {}) override;
    void setTheme(const std::string& preference, std::stop_token stop = {}) override;
    /// A user name needs three or more characters, each a letter, a number, "-" or "_"
    /// (KeloError::rejected(400, "invalid_username")), and may not be another member's name in
    /// any letter case (409, "username_taken"); the display name is taken as it is, even empty.
    /// An absent argument leaves its field alone.
    void updateProfile(const std::optional<std::string>& username, const std::optional<std::string>& displayName,
                       std::stop_token stop = {}) override;
    /// Files an open request with the trimmed subject; the message is only checked. Refusals,
    /// in this order: 400 "invalid_subject" (empty or longer than 200 once trimmed),
    /// "invalid_category", "invalid_message" (empty or longer than 5000 once trimmed).
    std::vector<SupportRequest> submitSupportRequest(const std::string& subject, const std::string& category,
                                                     const std::string& message, std::stop_token stop = {}) override;
    DocsSettings docsSettings(std::stop_token stop = {}) override;
    /// "current", "inbox" or the id of a seeded folder; 400 "invalid_location" for an empty
    /// location or one holding white space, 400 "unknown_folder" for any other unknown word.
    DocsSettings setDocsLocation(const std::string& location, std::stop_token stop = {}) override;

private:
    std::shared_ptr<MemoryState> state_;
    MemoryGate gate_;
};

} // namespace KeloAPIKit

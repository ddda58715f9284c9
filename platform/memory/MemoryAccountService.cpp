/*
 * Answers account calls by reading and changing one shared seed. A call passes the gate, checks
 * its arguments, and only then enters withSeed or hands a request to the state, so a refusal
 * leaves the data as it was. Checks that depend on stored data, such as a name already taken or an
 * unknown folder, run inside the same withSeed call as the write they guard.
 */
#include "platform/memory/MemoryAccountService.hpp"

#include "platform/account/AccountText.hpp"
#include "platform/foundation/KeloError.hpp"
#include "platform/memory/Graphemes.hpp"
#include "support/text/Text.hpp"

#include <algorithm>

namespace KeloAPIKit {

namespace {

// Three or more characters, each a letter or number of any script (marks on it allowed), "-"
// or "_".
bool isValidUsername(std::string_view username) {
    const std::vector<std::string_view> characters = Graphemes::split(username);
    // Both the length and the alphabet are judged per character, not per byte: "a_1" passes and
    // "éa" fails with 2 characters although it has more bytes. "-" and "_" must be the whole
    // character, so one with a combining mark on it is refused.
    return characters.size() >= MemoryAccountService::shortestUsername &&
           std::ranges::all_of(characters, [](std::string_view c) {
               return c == "-" || c == "_" || Graphemes::isLetterOrNumber(c);
           });
}

// Non-empty and at most `longest` characters once white space and line breaks are trimmed.
std::optional<std::string_view> fittingText(std::string_view text, std::size_t longest) {
    // The limit applies after trimming, so surrounding blanks do not count. The result is a view
    // into `text` and must be used while that text lives.
    const std::string_view trimmed = AccountText::trimmed(text);
    if (trimmed.empty() || Support::Text::graphemeCount(trimmed) > longest) return std::nullopt;
    return trimmed;
}

bool seedHasFolder(const MemorySeed& seed, std::string_view id) {
    return std::ranges::find(seed.folders, id, &Folder::id) != seed.folders.end();
}

} // namespace

MemoryAccountService::MemoryAccountService(std::shared_ptr<MemoryState> state,
                                           std::shared_ptr<CredentialStore> credentials)
    : state_(std::move(state)), gate_(std::move(credentials)) {}

AccountProfile MemoryAccountService::profile(std::stop_token) {
    gate_.check();
    // The lambda builds the answer from the seed's fields during its turn, so email, user name and
    // display name belong together even if another call changes them right after.
    return state_->withSeed([](const MemorySeed& seed) {
        return AccountProfile{seed.profile.email, seed.profile.username, seed.profile.displayName};
    });
}

ThemePreference MemoryAccountService::theme(std::stop_token) {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) { return seed.theme; });
}

void MemoryAccountService::setTheme(const std::string& preference, std::stop_token) {
    gate_.check();
    // Comes before the write so that a refused preference never reaches the seed.
    ThemePreference::checkAccepted(preference);
    state_->withSeed([&](MemorySeed& seed) { seed.theme.preference = preference; });
}

void MemoryAccountService::updateProfile(const std::optional<std::string>& username,
                                         const std::optional<std::string>& displayName, std::stop_token) {
    gate_.check();
    if (username && !isValidUsername(*username)) throw KeloError::rejected(400, "invalid_username");
    // Lowered once, ahead of the loop, for comparison only; the name is stored as it was typed.
    const std::string lowered = username ? Support::Text::lowercased(*username) : std::string();
    state_->withSeed([&](MemorySeed& seed) {
        // Checked and changed in one turn, so no member can take the name in between.
        if (username) {
            for (const WorkspaceMember& member : seed.members) {
                // The user's own member entry is skipped, so changing only the case of one's name,
                // "ana" to "Ana", is no conflict, while another member called "ANA" is.
                if (!member.isSelf && Support::Text::lowercased(member.name) == lowered) {
                    throw KeloError::rejected(409, "username_taken");
                }
            }
            seed.profile.username = *username;
        }
        // Runs after the name check, so a user name that is taken leaves the display name
        // unchanged as well.
        if (displayName) seed.profile.displayName = *displayName;
    });
}

std::vector<SupportRequest> MemoryAccountService::submitSupportRequest(const std::string& subject,
                                                                       const std::string& category,
                                                                       const std::string& message, std::stop_token) {
    gate_.check();
    // The order of these checks decides which code a request with several mistakes gets: with both
    // an empty subject and an unknown category, the answer is "invalid_subject".
    const auto trimmedSubject = fittingText(subject, longestSubject);
    if (!trimmedSubject) throw KeloError::rejected(400, "invalid_subject");
    if (std::ranges::find(supportCategories, category) == supportCategories.end()) {
        throw KeloError::rejected(400, "invalid_category");
    }
    if (!fittingText(message, longestMessage)) throw KeloError::rejected(400, "invalid_message");
    // The trimmed subject is copied into a string of its own, because the view points into the
    // caller's argument.
    return state_->addSupportRequest(std::string(*trimmedSubject), category);
}

DocsSettings MemoryAccountService::docsSettings(std::stop_token) {
    gate_.check();
    return state_->withSeed([](const MemorySeed& seed) { return DocsSettings{seed.docsNewLocation}; });
}

DocsSettings MemoryAccountService::setDocsLocation(const std::string& location, std::stop_token) {
    gate_.check();
    DocsSettings::checkLocation(location);
    // The two fixed words need no folder behind them; any other location must match a folder's id
    // exactly.
    const bool named = location == DocsSettings::current || location == DocsSettings::inbox;
    state_->withSeed([&](MemorySeed& seed) {
        // Looked up in the same turn as the write, so the folder list cannot change between the
        // check and the assignment.
        if (!named && !seedHasFolder(seed, location)) throw KeloError::rejected(400, "unknown_folder");
        seed.docsNewLocation = location;
    });
    return DocsSettings{location};
}

} // namespace KeloAPIKit

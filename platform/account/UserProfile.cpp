/*
 * Works out what to show for a user: a name, the initials drawn from that name, and whether the
 * tutorial is still due.
 */
#include "platform/account/UserProfile.hpp"

#include "platform/account/AccountText.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/text/Text.hpp"

namespace KeloAPIKit {
namespace {

bool isShowable(const std::optional<std::string>& name) {
    return name && !AccountText::isHorizontallyBlank(*name);
}

} // namespace

std::string UserProfile::preferredName() const {
    if (isShowable(displayName)) return *displayName;
    if (isShowable(username)) return *username;
    // Without an "@", `find` gives npos and `substr` returns the whole text.
    return email.substr(0, email.find('@'));
}

std::string UserProfile::initials() const {
    const std::string name = preferredName();
    std::string letters;
    int words = 0;
    std::size_t start = 0;
    // "Ann  Lee" with two spaces gives the words 0 to 3 and 5 to 8, hence "AL"; the empty stretch
    // at 4 is skipped and not counted. After the last word, `start` is one past the size, which
    // ends the loop.
    while (words < 2 && start <= name.size()) {
        const std::size_t end = std::min(name.find(' ', start), name.size());
        if (end > start) {
            letters += Support::Text::graphemePrefix(std::string_view(name).substr(start, end - start), 1);
            ++words;
        }
        start = end + 1;
    }
    return letters.empty() ? "?" : Support::Text::uppercased(letters);
}

bool UserProfile::needsTutorial() const {
    return !tutorial || tutorial->needsTutorial();
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::UserProfile>;

/*
 * Turns a free-text request for an app into a title, slug, description, colour and icon by plain
 * text rules, and maps file extensions to language names. parseAppIntake() takes the title from
 * the first source that yields one, makes the slug from that title, and seeks colour and icon
 * keywords in a lower-cased copy of the whole text. Tables are scanned from the top, so the order
 * of their entries decides when several match. Helpers that return string_view point into their
 * argument, which must outlive the result.
 */
#include "platform/memory/AppIntakeText.hpp"

#include "platform/memory/Graphemes.hpp"
#include "support/text/Text.hpp"

#include <array>
#include <optional>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <utility>
#include <vector>

namespace KeloAPIKit {

namespace {

using Keywords = std::array<std::pair<std::string_view, std::string_view>, 12>;

constexpr std::array<std::pair<std::string_view, std::string_view>, 5> languages{
    {{"md", "markdown"}, {"rs", "rust"}, {"json", "json"}, {"kelo", "kelodoc"}, {"swift", "swift"}}};

// Tried in this order against the text as written, so "called " is preferred to "for " wherever
// the two stand.
constexpr std::array<std::string_view, 3> nameMarkers{"called ", "named ", "for "};
// Compared with lower-cased words, so entries must be in lower case.
constexpr std::array<std::string_view, 7> fillerWords{"a", "an", "the", "make", "me", "build", "create"};

// Each value is also a key of appColorAccents(); keep the two in step. The first match wins:
// "purple and blue" gives "purple-indigo".
constexpr Keywords colourKeywords{{{"lavender", "blue-purple"},
                                   {"purple", "purple-indigo"},
                                   {"pink", "pink-orange"},
                                   {"orange", "orange-yellow"},
                                   {"teal", "teal-green"},
                                   {"red", "red-pink"},
                                   {"indigo", "indigo-blue"},
                                   {"green", "green-mint"},
                                   {"cyan", "cyan-blue"},
                                   {"mint", "mint-teal"},
                                   {"brown", "brown-orange"},
                                   {"blue", "blue-cyan"}}};

// "booking" before "book", so a booking app gets the calendar.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> iconKeywords{{{"cone", "hard-hat"},
                                                                                      {"construction", "hard-hat"},
                                                                                      {"tool", "wrench"},
                                                                                      {"truck", "truck"},
                                                                                      {"dog", "dog"},
                                                                                      {"pet", "dog"},
                                                                                      {"shop", "cart"},
                                                                                      {"store", "cart"},
                                                                                      {"booking", "calendar"},
                                                                                      {"book", "book"},
                                                                                      {"schedule", "calendar"},
                                                                                      {"track", "activity"},
                                                                                      {"dashboard", "activity"},
                                                                                      {"restaurant", "coffee"},
                                                                                      {"cafe", "coffee"}}};

// Matches a keyword anywhere, also inside a longer word: "tracker" finds "track". `lower` must
// already be lower-cased, as the keywords are.
template <std::size_t N>
std::string_view firstFound(std::string_view lower, const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                            std::string_view fallback) {
    for (const auto& [keyword, value] : table) {
        if (lower.find(keyword) != std::string_view::npos) return value;
    }
    return fallback;
}

// Splits at the space character only; tabs and line breaks stay inside words. A run of spaces
// yields no empty words, so "a  b" gives "a" and "b".
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Without a further space, min turns npos into the text's size: the last word is taken and
        // `start` passes the end, which stops the loop.
        const std::size_t space = std::min(text.find(' ', start), text.size());
        if (space > start) result.push_back(text.substr(start, space - start));
        start = space + 1;
    }
    return result;
}

std::string_view stripped(std::string_view word, std::string_view characters) {
    const std::size_t first = word.find_first_not_of(characters);
    // Nothing but stripped characters gives an empty view; without this test substr would throw on
    // npos.
    if (first == std::string_view::npos) return {};
    return word.substr(first, word.find_last_not_of(characters) - first + 1);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

// Every word of `word` with its first letter upper-cased and the rest lower-cased.
std::string capitalised(std::string_view word) {
    // The length is passed along because a string_view need not end in a null character.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<std::int32_t>(word.size())));
    // The root locale keeps the result the same whatever the user's language.
    text.toTitle(nullptr, icu::Locale::getRoot());
    std::string out;
    return text.toUTF8String(out);
}

// The text between the first `open` and the next `close` after it, when something stands there.
std::optional<std::string> quoted(std::string_view text, std::string_view open, std::string_view close) {
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos) return std::nullopt;
    // Starts past the opening mark, since with straight quotes both marks are the same and the
    // first would find itself.
    const std::size_t end = text.find(close, start + open.size());
    if (end == std::string_view::npos || end == start + open.size()) return std::nullopt;
    return std::string(text.substr(start + open.size(), end - start - open.size()));
}

// Collects the words after a marker while they start with a capital or a number: "an app called
// Dog Walker for teams" gives "Dog Walker", as "for" ends the run.
std::optional<std::string> markedTitle(std::string_view text) {
    for (std::string_view marker : nameMarkers) {
        const std::size_t at = text.find(marker);
        if (at == std::string_view::npos) continue;
        std::vector<std::string> taken;
        for (std::string_view word : words(text.substr(at + marker.size()))) {
            const std::vector<std::string_view> characters = Graphemes::split(word);
            if (characters.empty() || !(Graphemes::isUppercase(characters.front()) || Graphemes::isNumber(characters.front()))) {
                break;
            }
            taken.emplace_back(stripped(word, ",.;"));
        }
        // When no such word follows, the next marker is tried; only the first place where each
        // marker occurs is looked at.
        if (!taken.empty()) return joined(taken);
    }
    return std::nullopt;
}

// Takes the first three words that are not fillers: "Make me a dog walking tracker app" gives "Dog
// Walking Tracker".
std::string fallbackTitle(std::string_view text) {
    std::vector<std::string> taken;
    for (std::string_view word : words(text)) {
        if (taken.size() == 3) break;
        const std::string lower = Support::Text::lowercased(word);
        if (std::ranges::find(fillerWords, lower) != fillerWords.end()) continue;
        taken.push_back(capitalised(stripped(word, ",.")));
    }
    return joined(taken);
}

} // namespace

std::string AppIntakeText::languageForPath(std::string_view extension) {
    for (const auto& [known, language] : languages) {
        // An exact match: the extension comes without its dot and in lower case, and an unknown
        // one gives an empty string.
        if (known == extension) return std::string(language);
    }
    return {};
}

std::string AppIntakeText::appSlug(std::string_view name) {
    const std::string lower = Support::Text::lowercased(name);
    std::string slug;
    // Lets a run of other characters add a single "-", and none at the start. "Dog  Walker!"
    // becomes "dog-walker-", and the loop below drops the last dash.
    bool afterLetter = false;
    for (std::string_view character : Graphemes::split(lower)) {
        if (Graphemes::isLetterOrNumber(character)) {
            slug += character;
            afterLetter = true;
        } else if (afterLetter) {
            slug += '-';
            afterLetter = false;
        }
    }
    while (slug.ends_with('-')) slug.pop_back();
    // A name without letters or numbers, such as "!!!", still needs a slug.
    return slug.empty() ? "app" : slug;
}

AppIntake AppIntakeText::parseAppIntake(std::string_view text) {
    // Sources run from the most explicit to the loosest: straight quotes, curly quotes, a marker,
    // then the first words. They read the original text because markedTitle() depends on its
    // capitals.
    std::optional<std::string> title = quoted(text, "\"", "\"");
    if (!title) title = quoted(text, "\u201C", "\u201D");
    if (!title) title = markedTitle(text);
    if (!title) title = fallbackTitle(text);

    // For the text: Build a "Dog Walker" app, the title is "Dog Walker", the name "dog-walker" and
    // the icon "dog"; no colour word is found, so the colour is "blue-cyan".
    const std::string lower = Support::Text::lowercased(text);
    AppIntake intake;
    intake.title = *title;
    intake.name = appSlug(intake.title);
    // Only full stops at either end are removed; the rest of the request is kept as written.
    intake.description = std::string(stripped(text, "."));
    intake.color = std::string(firstFound(lower, colourKeywords, "blue-cyan"));
    intake.icon = std::string(firstFound(lower, iconKeywords, "apps"));
    return intake;
}

} // namespace KeloAPIKit

/*
 * Assigns a role, folder and track name to a stem by searching its name. match() builds a padded
 * lower-case key, returns at the first recipe rule that hits, otherwise scores the whole synonym
 * table, and last falls back to the unsorted folder with no role. A rule's folder is used as
 * given, while a synonym's folder passes through resolvedFolder() to fit the recipe's own tree.
 * matches() repeats this over an inventory, and suggestRule() builds a new rule from a stem's
 * name. The constant synonym table is the only shared state.
 */
#include "core/session/RoleMatcher.hpp"

#include "core/recipes/FolderSpec.hpp"
#include "support/text/Text.hpp"

#include <charconv>
#include <fmt/format.h>
#include <memory>
#include <string_view>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace TessalyCore {
namespace {

using Support::Text;

// Works byte by byte, so `characters` must be ASCII: a multi-byte character listed there would be
// replaced in fragments.
std::string withBlanksFor(std::string text, std::string_view characters) {
    for (char& c : text)
        if (characters.find(c) != std::string_view::npos) c = ' ';
    return text;
}

// Empty pieces are dropped, so "lead--vocal" gives two pieces and an empty text gives none.
std::vector<std::string> piecesBetween(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// A decimal integer in the signed 64-bit range, with an optional sign.
bool isInteger(std::string_view text) {
    // from_chars takes a leading "-" but no "+", so the plus is removed here; without the second
    // test "+-5" would pass as a number.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return false;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed: "2nd" parses as 2 but stops early and is no integer. A
    // value out of range fails too.
    return error == std::errc{} && end == text.data() + text.size();
}

bool regexFinds(std::string_view expression, const std::string& name) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(expression), UREGEX_CASE_INSENSITIVE, where, status));
    if (U_FAILURE(status) || !pattern) return false;
    // The matcher refers to this string instead of copying it, so it must outlive the matcher.
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(name);
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

bool patternMatches(const std::string& pattern, const std::string& key, const std::string& name) {
    // At least three characters means something stands between the slashes; "/" and "//" are
    // searched as plain text.
    if (pattern.starts_with('/') && pattern.ends_with('/') && Text::graphemeCount(pattern) >= 3)
        return regexFinds(std::string_view(pattern).substr(1, pattern.size() - 2), name);
    return key.find(Text::lowercased(pattern)) != std::string::npos;
}

// The recipe folder whose last name is the synonym row's, in any case; the row's own otherwise.
std::string resolvedFolder(const std::string& rowFolder, const SessionRecipe& recipe) {
    const icu::UnicodeString wanted = icu::UnicodeString::fromUTF8(FolderSpec{rowFolder}.name());
    // The first recipe folder with that last name wins, wherever it sits: the row's "Drums/Toms"
    // becomes "Kit/TOMS" if the recipe has that.
    for (const FolderSpec& folder : recipe.folders)
        if (icu::UnicodeString::fromUTF8(folder.name()).caseCompare(wanted, U_FOLD_CASE_DEFAULT) == 0)
            return folder.path;
    return rowFolder;
}

} // namespace

const std::vector<RoleMatcher::SynonymRow>& RoleMatcher::synonyms() {
    // Row order matters, since it settles ties: "Kick Room" hits "kick" and "room", both four
    // long, and becomes a kick.
    static const std::vector<SynonymRow> rows{
        {"kick", "Drums", {"kick", "bd", "kik", "bassdrum", "bass drum"}},
        {"snare", "Drums", {"snare", "sn ", "snr", "sd "}},
        {"hihat", "Drums", {"hihat", "hi hat", "hh", "hat"}},
        {"toms", "Drums/Toms", {"tom", "floor", "rack"}},
        {"overheads", "Drums", {"oh", "overhead", "ovh"}},
        {"room", "Drums", {"room", "rm "}},
        {"drums", "Drums", {"drum", "drm", "kit"}},
        {"bass", "Bass", {"bass", "di ", "bs "}},
        {"gtr-l", "Gtrs", {"gtr l", "gtrl", "guitar l", "gtr left", "egtr l"}},
        {"gtr-r", "Gtrs", {"gtr r", "gtrr", "guitar r", "gtr right", "egtr r"}},
        {"gtr-c", "Gtrs", {"gtr c", "gtrc", "guitar c", "gtr center", "gtr centre"}},
        {"gtr", "Gtrs", {"gtr", "guitar", "gt ", "egtr", "agtr", "acoustic"}},
        {"keys", "Keys", {"keys", "piano", "pno", "rhodes", "wurli", "organ", "synth", "pad"}},
        {"lead-vocal", "Vocals", {"lead vox", "lead vocal", "ld vox", "ldvox", "lv ", "vox lead", "lead"}},
        {"bvs", "Vocals", {"bv", "bgv", "backing", "harm", "harmony", "gang", "choir"}},
        {"vocal", "Vocals", {"vox", "vocal", "voc", "vo "}},
        {"strings", "Orch", {"string", "violin", "cello", "viola"}},
        {"horns", "Orch", {"horn", "brass", "trumpet", "sax", "trombone"}},
        {"perc", "Perc", {"perc", "shaker", "tamb", "clap", "conga", "bongo"}},
        {"fx", "FX", {"fx", "riser", "sfx", "noise", "impact"}},
    };
    return rows;
}

RoleMatch RoleMatcher::match(const StemFile& stem, const SessionRecipe& recipe) {
    // Built piecewise: g++ 12 at -O3 misreads " " + text as an overlapping copy (-Wrestrict).
    std::string key = " ";
    key += withBlanksFor(Text::lowercased(stem.name), "_-");
    key += ' ';

    // Rule order is precedence: a longer pattern in a later rule doesn't win. Stems caught by the
    // same rule get the same track name here.
    for (const RoleRule& rule : recipe.roles)
        for (const std::string& pattern : rule.match)
            if (patternMatches(pattern, key, stem.name))
                return {stem, rule.role, rule.folder, rule.track ? *rule.track : trackNameForRole(rule.role),
                        rule, false};

    // Every row is tried; a longer synonym beats a shorter one, the first of equal length stays.
    const SynonymRow* winner = nullptr;
    std::size_t winnerLength = 0;
    for (const SynonymRow& row : synonyms())
        for (const std::string& synonym : row.synonyms) {
            // A synonym with its own trailing blank gets only a leading one; a second blank would
            // keep "sn " from matching " sn 1 ".
            const std::string probe = synonym.ends_with(' ') ? " " + synonym : " " + synonym + " ";
            // Synonyms of up to three bytes must stand as whole words, so "oh" isn't found in
            // "john"; longer ones may sit inside a word, as "kick" in "kickin".
            const bool hit = key.find(probe) != std::string::npos ||
                             (synonym.size() > 3 && key.find(synonym) != std::string::npos);
            // For "Bass Synth", "bass" (4) leads until "synth" (5) replaces it, so the stem
            // becomes keys.
            if (hit && synonym.size() > winnerLength) {
                winner = &row;
                winnerLength = synonym.size();
            }
        }
    if (winner)
        return {stem, winner->role, resolvedFolder(winner->folder, recipe), stem.name, std::nullopt, true};

    return {stem, std::nullopt, unsortedFolder, stem.name, std::nullopt, false};
}

std::vector<RoleMatch> RoleMatcher::matches(const StemInventory& inventory, const SessionRecipe& recipe) {
    std::vector<RoleMatch> out;
    out.reserve(inventory.files.size());
    for (const StemFile& stem : inventory.files)
        out.push_back(match(stem, recipe));
    return out;
}

std::string RoleMatcher::trackNameForRole(const std::string& role) {
    std::vector<std::string> pieces = piecesBetween(role, '-');
    for (std::string& piece : pieces) {
        // Taking a whole grapheme keeps a letter and its combining accent together. The rest is
        // cut by the original's size, since upper-casing can change the byte count.
        const std::string first = Text::graphemePrefix(piece, 1);
        piece = Text::uppercased(first) + piece.substr(first.size());
    }
    return fmt::format("{}", fmt::join(pieces, " "));
}

RoleRule RoleMatcher::suggestRule(const StemFile& stem, const std::string& role, const std::string& folder) {
    const std::string lower = Text::lowercased(stem.name);
    std::vector<std::string> pieces;
    // Only a piece that is entirely a number is dropped: "kick2" keeps its digit.
    for (std::string& piece : piecesBetween(withBlanksFor(lower, "_"), ' '))
        if (!isInteger(piece)) pieces.push_back(std::move(piece));
    // A name such as "01" leaves no pieces, so it is kept whole; an empty pattern would be found
    // in every key.
    const std::string pattern = pieces.empty() ? lower : fmt::format("{}", fmt::join(pieces, " "));
    // With no track name set, match() derives one from the role.
    return {role, {pattern}, folder, std::nullopt};
}

} // namespace TessalyCore

#pragma once

#include "platform/code/AppIntake.hpp"

#include <string>
#include <string_view>

namespace KeloAPIKit {

/// What the in-memory back end draws from the free text people type about apps: the language
/// of a file, the slug of a name, and a new app's identity from a one-line request.
/// Pure: any thread; never throws.
struct AppIntakeText {
    /// The language of a lower-cased file extension: "md" markdown, "rs" rust, "json" json,
    /// "kelo" kelodoc, "swift" swift; "" for any other (the comparison is exact).
    static std::string languageForPath(std::string_view extension);

    /// The name lower-cased, each run of characters other than letters and numbers (of any
    /// script) made one "-", with no "-" at either end; "app" when nothing is left.
    static std::string appSlug(std::string_view name);

    /// A new app from a request such as ‘a booking app for Paws & Claws, in teal’. The title is
    /// the first text in double or typographic quotes; else the capitalised words after the
    /// first of "called ", "named ", "for " that has any; else the first three words that are
    /// no filler ("a", "the", "make", ...), capitalised. Colour and icon come from the first
    /// keyword of their tables found anywhere in the lower-cased text (defaults "blue-cyan" and
    /// "apps"); the description is the text without leading and trailing full stops, the name
    /// the title's slug. `text` is already trimmed and not empty.
    static AppIntake parseAppIntake(std::string_view text);
};

} // namespace KeloAPIKit

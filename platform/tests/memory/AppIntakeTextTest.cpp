/*
 * Checks how a free-text request for an app is turned into the strings an AppIntake holds, along
 * with slug making and the lookup of a language by file extension.
 */
#include "platform/memory/AppIntakeText.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(AppIntakeTextTest, ExtensionsNameTheirLanguages) {
    // The argument is the bare extension, without a dot or a path. The lookup is case-sensitive,
    // so "MD" is as unknown as an empty text and gives an empty string.
    EXPECT_EQ(AppIntakeText::languageForPath("md"), "markdown");
    EXPECT_EQ(AppIntakeText::languageForPath("rs"), "rust");
    EXPECT_EQ(AppIntakeText::languageForPath("kelo"), "kelodoc");
    EXPECT_EQ(AppIntakeText::languageForPath("MD"), "");
    EXPECT_EQ(AppIntakeText::languageForPath(""), "");
}

// The combining accent after "Cafe" stays as written and isn't merged with its letter. Gaps at the
// ends leave no hyphen, and a name with nothing usable becomes "app".
TEST(AppIntakeTextTest, SlugsKeepLettersOfEveryScriptAndOneHyphenPerGap) {
    const std::pair<std::string, std::string> cases[] = {
        {"  Café & Bar!! ", "café-bar"},
        {"!!!", "app"},
        {"", "app"},
        {"Beach Report", "beach-report"},
        {"Cafe\u0301 Nr. 5", "cafe\u0301-nr-5"},
        {"東京 Tide", "東京-tide"},
        {"--a--b--", "a-b"},
    };
    for (const auto& [name, slug] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AppIntakeText::appSlug(name), slug);
    }
}

TEST(AppIntakeTextTest, RequestsBecomeAppIdentities) {
    struct Case {
        const char* text;
        // The first string is the slug of the second, and the third is the request without its
        // closing periods. A title after "named" wins over the words after "for", as with "pets
        // named Rex". Without a colour word the colours are blue-cyan, and "dog" is chosen over
        // the "activity" that a tracker gets otherwise.
        AppIntake intake;
    };
    const Case cases[] = {
        {"a booking app for Paws & Claws, in teal",
         {"paws", "Paws", "a booking app for Paws & Claws, in teal", "teal-green", "calendar"}},
        {"make me a dog walking tracker",
         {"dog-walking-tracker", "Dog Walking Tracker", "make me a dog walking tracker", "blue-cyan", "dog"}},
        {"build the thing.", {"thing", "Thing", "build the thing", "blue-cyan", "apps"}},
        {"a shop called \"Corner Store\" in lavender",
         {"corner-store", "Corner Store", "a shop called \"Corner Store\" in lavender", "blue-purple", "cart"}},
        {"an app named \u201CTide Times\u201D.", {"tide-times", "Tide Times", "an app named \u201CTide Times\u201D", "blue-cyan", "apps"}},
        {"an app called 2nd Street Cafe. for food", {"2nd-street-cafe", "2nd Street Cafe", "an app called 2nd Street Cafe. for food", "blue-cyan", "coffee"}},
        {"an app for pets named Rex", {"rex", "Rex", "an app for pets named Rex", "blue-cyan", "dog"}},
        {"a red \"\" tracker", {"red-tracker", "Red \"\" Tracker", "a red \"\" tracker", "red-pink", "activity"}},
        {"...", {"app", "", "", "blue-cyan", "apps"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AppIntakeText::parseAppIntake(c.text), c.intake);
    }
}

} // namespace
} // namespace KeloAPIKit

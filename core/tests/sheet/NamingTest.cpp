/*
 * Checks how a naming pattern and a NamingContext become a file name or a folder path.
 * Placeholders are filled from the context, unsuitable characters are replaced, empty parts lose
 * their separators and long names are cut to fit. Naming::name yields one path component,
 * Naming::folder a path of several, and Naming::sanitize applies the character and length rules to
 * a single component.
 */
#include "core/sheet/Naming.hpp"

#include "support/text/Text.hpp"
#include "support/time/TimeText.hpp"

#include <gtest/gtest.h>

using namespace TessalyCore;

namespace {
const char* defaultName = "{artist} - {title} - {version} - {rate}k{bits}";
const char* defaultFolder = "{client}/{artist}/{title}/{date}";
} // namespace

TEST(Naming, ContextTakesSessionForEmptyTitleAndLocalDay) {
    // At 22:30 UTC it is already the 27th in Berlin, so a date taken in UTC would give the 26th
    // and fail the comparison.
    const auto late = *Support::parseInternetDateTime("2026-09-26T22:30:00Z"); // 00:30 in Berlin
    const NamingContext context("A", "", "C", "Session 1", late);
    // Both sides end with the title Session 1. The fallback belongs to the constructor that takes
    // a time: with a date string an empty title stays empty, as the case "empty title" below shows
    // by leaving that part out.
    EXPECT_EQ(context, NamingContext("A", "Session 1", "C", "Session 1", std::string("2026-09-27")));
}

TEST(Naming, FileNames) {
    struct Case {
        const char* name;
        std::string pattern, version;
        std::int64_t rate, bits;
        NamingContext context;
        std::string expected;
    };
    const NamingContext at("A", "T", "C", "S", std::string("2026-09-26"));
    // The rate is written in kHz with at most one decimal: 22050 is 22.05, written 22.1, and 48000
    // gives 48. Placeholders are filled one after another, so an artist called {date} is itself
    // replaced by the date. A slash in the pattern is no folder break here and turns into _.
    const Case cases[] = {
        {"default", defaultName, "Master", 44100, 24, at, "A - T - Master - 44.1k24"},
        {"empty title", defaultName, "Master", 44100, 24, {"A", "", "C", "S", "d"}, "A - Master - 44.1k24"},
        {"empty artist and title",
         defaultName,
         "Master",
         44100,
         24,
         {"", "", "C", "S", "d"},
         "Master - 44.1k24"},
        {"whole kHz", defaultName, "Master", 48000, 16, at, "A - T - Master - 48k16"},
        {"22050 Hz", "{rate}", "", 22050, 24, at, "22.1"},
        {"88200 Hz", "{rate}", "", 88200, 24, at, "88.2"},
        {"trailing empty version", "{title} - {version}", "", 48000, 24, at, "T"},
        {"every placeholder", "{client} {session} {date} {bits} {unknown}", "v", 48000, 32, at,
         "C S 2026-09-26 32 {unknown}"},
        {"slash and colon", "{artist}/{title}", "v", 48000, 24, {"AC/DC", "T: 2", "", "", ""}, "AC_DC_T_ 2"},
        {"value expanded by a later step",
         "{artist}",
         "v",
         48000,
         24,
         {"{date}", "T", "", "", "2026-09-26"},
         "2026-09-26"},
        {"unsafe characters",
         "{title}",
         "v",
         48000,
         24,
         {"", "a*b?c\"d<e>f|g\\h", "", "", ""},
         "a_b_c_d_e_f_g_h"},
        {"dots only", "{title}", "v", 48000, 24, {"", "..", "", "", ""}, "_"},
        {"only separators", " - {version} - ", "", 48000, 24, at, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Naming::name(c.pattern, c.version, c.rate, c.bits, c.context), c.expected);
    }
}

TEST(Naming, Folders) {
    struct Case {
        const char* name;
        std::string pattern;
        NamingContext context;
        std::string expected;
    };
    // The pattern is split at its slashes, but a slash inside a value becomes _, so Acme/Records
    // stays one folder. An empty client gives -, while one of three blanks shrinks to nothing and
    // its level is dropped. Parts that are just . or .. become _, so they cannot lead out of the
    // parent folder.
    const Case cases[] = {
        {"default with slash in client",
         defaultFolder,
         {"A", "T", "Acme/Records", "S", "2026-09-26"},
         "Acme_Records/A/T/2026-09-26"},
        {"empty client is a dash", defaultFolder, {"A", "T", "", "S", "2026-09-26"}, "-/A/T/2026-09-26"},
        {"blank client is dropped", defaultFolder, {"A", "T", "   ", "S", "2026-09-26"}, "A/T/2026-09-26"},
        {"version stays literal", "{artist}/{version}", {"A", "T", "C", "S", "d"}, "A/{version}"},
        {"colon in title", "{title}", {"A", "Intro: Part 1", "C", "S", "d"}, "Intro_ Part 1"},
        {"stray slashes", "//{artist}///{title}/", {"A", "T", "C", "S", "d"}, "A/T"},
        {"artist holding a later placeholder",
         "{artist}",
         {"{date}", "T", "C", "S", "2026-09-26"},
         "2026-09-26"},
        {"dot components cannot climb", "{client}/{artist}/{title}", {"..", ".", "..", "S", "d"}, "_/_/_"},
        {"dots in the pattern itself", "../../{session}/./x", {"A", "T", "C", "S", "d"}, "_/_/S/_/x"},
        {"nothing but slashes", "///", {"A", "T", "C", "S", "d"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Naming::folder(c.pattern, c.context), c.expected);
    }
}

TEST(Naming, Sanitize) {
    // The NUL is added as a char because a string built from a literal would end at it. Nine
    // symbols and the NUL give ten underscores; the blank in front and the tab at the end are
    // trimmed instead.
    EXPECT_EQ(Naming::sanitize(std::string(" a/\\:*?\"<>|") + '\0' + "b\t"), "a__________b");
    EXPECT_EQ(Naming::sanitize(""), "");
    EXPECT_EQ(Naming::sanitize(" .. "), "_");
    EXPECT_EQ(Naming::sanitize("."), "_");
    EXPECT_EQ(Naming::sanitize("..."), "_..");
    EXPECT_EQ(Naming::sanitize("a\nb"), "a_b");
}

TEST(Naming, NamesHoldNoControlsAreNotHiddenAndFitTheFileSystem) {
    const std::string e = "\u00E9"; // two bytes
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += e;
    struct Case {
        const char* name;
        std::string text;
        std::size_t reserved;
        std::string expected;
    };
    // The limit is 255 bytes less what is reserved: 300 letters with 4 reserved leave 251.
    // Two-byte letters cannot fill 255, so 127 of them are kept, 254 bytes. A reservation above
    // the limit gives an empty name instead of wrapping below zero.
    const Case cases[] = {
        {"every control character and DEL", std::string("a\x01\x1B[2Jb\x7F\r\nc\x1F", 12), 0, "a__[2Jb___c_"},
        {"a tab inside", "Mix\tv2", 0, "Mix_v2"},
        {"a hidden name", ".config", 0, "_config"},
        {"a hidden name behind blanks", "  .Song", 0, "_Song"},
        {"a dot inside stays", "Song v1.2", 0, "Song v1.2"},
        {"300 letters", std::string(300, 'a'), 0, std::string(255, 'a')},
        {"room for an extension", std::string(300, 'a'), 4, std::string(251, 'a')},
        {"two-byte letters cut between letters", accents, 0, accents.substr(0, 254)},
        {"a cut that ends on a blank", std::string(254, 'a') + "  b", 0, std::string(254, 'a')},
        {"all the room reserved", "abc", 300, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Naming::sanitize(c.text, c.reserved), c.expected);
    }
}

TEST(Naming, APrintNameLeavesRoomForItsExtensionAndReceipt) {
    std::string title;
    for (int i = 0; i < 100; ++i)
        title += "\u65E5"; // three bytes
    const NamingContext at(".Band", title, "C", "S", std::string("2026-09-26"));
    const std::string name = Naming::name(defaultName, "Master", 48000, 24, at);
    EXPECT_TRUE(name.starts_with("_Band - \u65E5"));
    EXPECT_LE((name + ".aiff.receipt.kelo").size(), Naming::maxNameBytes);
    // Cutting between three-byte letters gives up at most two bytes, so the name must come within
    // that of its room.
    EXPECT_GT(name.size(), Naming::maxNameBytes - Naming::printSuffixBytes - 3);
    EXPECT_TRUE(Support::Text::isValidUTF8(name));

    // A cut that lands just after a separator leaves no dangling " -".
    const NamingContext plain(std::string(234, 'a'), "T", "C", "S", std::string("2026-09-26"));
    EXPECT_EQ(Naming::name(defaultName, "Master", 48000, 24, plain), std::string(234, 'a'));

    const NamingContext longClient(std::string(300, 'c'), "T", std::string(300, 'c') + "/x", "S",
                                   std::string("2026-09-26"));
    // Each level is cut on its own: the client and the doubled artist both shrink to 255 letters,
    // while the title after them survives.
    EXPECT_EQ(Naming::folder("{client}/{artist} - {artist}/{title}", longClient),
              std::string(255, 'c') + "/" + std::string(255, 'c') + "/T");
}

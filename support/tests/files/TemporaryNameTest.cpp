/*
 * Pins down the hidden names given to temporaries: a fixed prefix, a kind, and 36 characters of
 * hex digits and hyphens. Names from make() go back through isOurs(), with and without a kind,
 * while literal near misses must be refused. isExport() is then tried on names that extend one
 * given export name, where only a bracketed source and an audio suffix may follow it.
 */
#include "support/files/TemporaryName.hpp"

#include <gtest/gtest.h>
#include <string>

namespace TemporaryNameTest {

using Support::TemporaryName;

TEST(TemporaryName, MadeNamesAreRecognisedByKindAndKeepOneLength) {
    const std::string partial = TemporaryName::make("partial");
    const std::string staging = TemporaryName::make("staging");
    EXPECT_TRUE(partial.starts_with(".tessaly-partial-")) << partial;
    // The 36 are 32 hex digits and 4 hyphens, so a partial's name is 17 + 36 = 53 characters long.
    EXPECT_EQ(partial.size(), std::string(".tessaly-partial-").size() + 36);
    EXPECT_NE(partial, TemporaryName::make("partial"));
    EXPECT_TRUE(TemporaryName::isOurs(partial));
    EXPECT_TRUE(TemporaryName::isOurs(partial, "partial"));
    EXPECT_FALSE(TemporaryName::isOurs(partial, "staging"));
    // "part" begins "partial", so this fails if the kind is compared as a prefix instead of whole.
    EXPECT_FALSE(TemporaryName::isOurs(partial, "part"));
    EXPECT_TRUE(TemporaryName::isOurs(staging, "staging"));
}

// The later names each miss the pattern in one place: no id, an id one digit short, a tail after
// it, a capital in the kind, an empty kind, X for a hyphen, G for a hex digit, no leading dot.
TEST(TemporaryName, NamesAPersonGaveAreNotOurs) {
    for (const std::string name : {
             ".notes.backup",
             ".config.abcdef",
             ".Mix.wav.E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
             ".tessaly-partial-",
             ".tessaly-partial-E621E1F8-C36C-495A-93FC-0C247A3E6E5",
             ".tessaly-partial-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav",
             ".tessaly-Partial-E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
             ".tessaly--E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
             ".tessaly-partial-E621E1F8XC36C-495A-93FC-0C247A3E6E5F",
             ".tessaly-partial-G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
             "tessaly-partial-E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
         })
        EXPECT_FALSE(TemporaryName::isOurs(name)) << name;
    // Hex digits count in either case, though a kind with a capital was refused above.
    EXPECT_TRUE(TemporaryName::isOurs(".tessaly-export-e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
}

TEST(TemporaryName, AnExportIsTheHiddenNameWithTheSourceAndAudioSuffixADAWAdds) {
    struct Case {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav", true},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.WAV", true},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.aiff", true},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.mp3", true},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F (Print Bus).wav", true},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F (Print Bus - Unlimited).aif", true},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.txt", false},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav.receipt.kelo", false},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F notes", false},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F notes.wav", false},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F ().wav", false},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.", false},
        {".tessaly-partial-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav", false},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5.wav", false},
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5E.wav", false}, // another export's
        {".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav.wav", false},
        {".tessaly-export-notes.wav", false},
        {"tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.wav", false},
    };
    // The name each case is measured against. One whose id ends in 5E instead of 5F differs only
    // in the last digit and must still be refused, as it belongs to a different export.
    const std::string made = ".tessaly-export-E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    for (const Case& c : cases)
        EXPECT_EQ(TemporaryName::isExport(c.name, made), c.ours) << c.name;
    // Only a name make() gives stands for an export.
    EXPECT_FALSE(TemporaryName::isExport(".tessaly-notes.wav", ".tessaly-notes"));
}

} // namespace TemporaryNameTest

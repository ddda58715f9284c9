/*
 * Checks the order of folder names, where accents and letter case must not push a name away from
 * its base letter as a comparison of bytes would.
 */
#include "platform/memory/MemoryFolderTree.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(MemoryFolderTreeTest, NamesSortAsALanguageDoesLetterCaseAside) {
    struct Case {
        const char* name;
        std::string first, second;
    };
    const Case before[] = {
        {"an accented capital among its letter", "\u00c9mile", "Zoe"},
        {"a lower-case accent", "\u00e9t\u00e9", "Zoe"},
        {"case aside", "apple", "Specs"},
        {"a decomposed accent like a composed one", "E\u0301mile", "Zoe"},
        {"a sharp s among the esses", "Stra\u00dfe", "Strasz"},
    };
    // Each pair is tried both ways, since a sort needs a strict order. The sharp s counts as "ss",
    // so "Strasse" comes before "Strasz".
    for (const Case& c : before) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(MemoryFolderTree::nameBefore(c.first, c.second));
        EXPECT_FALSE(MemoryFolderTree::nameBefore(c.second, c.first));
    }
    // Names equal but for case keep their stored order either way.
    EXPECT_FALSE(MemoryFolderTree::nameBefore("Mixes", "mixes"));
    EXPECT_FALSE(MemoryFolderTree::nameBefore("mixes", "Mixes"));
}

} // namespace
} // namespace KeloAPIKit

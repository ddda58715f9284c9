/*
 * Checks that the in-memory style service answers the catalogue held in its seed and refuses
 * without a stored pair. The demo seed's catalogue is compared as JSON with a golden file, so a
 * changed token or style shows up there first.
 */
#include "platform/memory/MemoryStylesService.hpp"

#include "platform/foundation/KeloWire.hpp"
#include "platform/memory/MemoryStyleCatalogue.hpp"
#include "platform/testing/KeloErrorCapture.hpp"
#include "platform/testing/MemoryBackendFixture.hpp"
#include "support/testing/GoldenFile.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

using KeloAPIKitTest::keloErrorOf;
using KeloAPIKitTest::MemoryBackendFixture;

TEST(MemoryStylesServiceTest, TheCatalogueIsExactlyTheEightLooks) {
    MemoryBackendFixture fixture;
    const StyleRegistry registry = fixture.backend.styles()->styles();
    // The final newline is added because dump writes none, and the text must match the golden
    // file.
    SupportTest::expectGolden(KeloWire::encode(registry).dump(2) + "\n",
                              "platform/tests/memory/golden/style-catalogue.json");

    // The sum runs over the token maps of all eight styles.
    std::size_t tokens = 0;
    for (const StyleEntry& style : registry.styles) tokens += style.tokens.size();
    EXPECT_EQ(registry.styles.size(), 8U);
    EXPECT_EQ(tokens, 101U);
    // A second call, through another service value, answers the same catalogue.
    EXPECT_EQ(fixture.backend.styles()->styles(), registry);
}

TEST(MemoryStylesServiceTest, RenaissanceFontsAreItsOwnFontTokens) {
    const auto& styles = MemoryStyleCatalogue::builtinStyles();
    const auto renaissance = StyleRegistry{styles}.entry("renaissance");
    // Both the entry and its fonts may be absent, so they are checked before they are dereferenced
    // below.
    ASSERT_TRUE(renaissance && renaissance->fonts);
    EXPECT_EQ(renaissance->fonts->display, renaissance->tokens.at("--ws-font-display"));
    EXPECT_EQ(renaissance->fonts->body, renaissance->tokens.at("--ws-font-body"));
    EXPECT_EQ(renaissance->fonts->importUrl, std::nullopt);
}

TEST(MemoryStylesServiceTest, TheCatalogueIsClosedWithoutAStoredPair) {
    // The second argument leaves the credential store without a pair.
    MemoryBackendFixture fixture(MemorySeed::demo(), false);
    EXPECT_EQ(keloErrorOf([&] { fixture.backend.styles()->styles(); }), KeloError::unauthorized());
}

TEST(MemoryStylesServiceTest, TheServiceAnswersTheSeedItWasGiven) {
    MemorySeed seed = MemorySeed::demo();
    // Cutting the seed to its first style shows that the service reads the seed and not the
    // built-in list.
    seed.styles.resize(1);
    MemoryBackendFixture fixture(seed);
    const StyleRegistry registry = fixture.backend.styles()->styles();
    ASSERT_EQ(registry.styles.size(), 1U);
    EXPECT_EQ(registry.styles.front().key, "kelo");
}

} // namespace
} // namespace KeloAPIKit

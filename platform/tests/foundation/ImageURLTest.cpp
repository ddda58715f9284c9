/*
 * Checks how an optional image address is turned into a full URL against a base, with nullopt for
 * an address that is absent, empty or unparsable.
 */
#include "platform/foundation/ImageURL.hpp"

#include <gtest/gtest.h>

namespace KeloAPIKit {
namespace {

TEST(ImageURLTest, ResolvesAgainstTheBase) {
    // The trailing slash matters: "images/a.png" is added after /app/, and without the slash it
    // would replace "app".
    const URL base = *URL::parse("https://cdn.example:8443/app/");
    struct Case {
        const char* name;
        std::optional<std::string> address;
        std::optional<std::string> expected;
    };
    // In "dot segments" the ".." climbs from /app/ to the root and the "." vanishes, leaving
    // /images/a.png. A network path keeps only the scheme of the base.
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"absolute stays", "https://img.example/a.png?s=2#x", "https://img.example/a.png?s=2#x"},
        {"data address stays", "data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
        {"rooted path", "/images/a.png", "https://cdn.example:8443/images/a.png"},
        {"relative path", "images/a.png", "https://cdn.example:8443/app/images/a.png"},
        {"dot segments", "../images/./a.png", "https://cdn.example:8443/images/a.png"},
        {"network path", "//other.example/a.png", "https://other.example/a.png"},
        {"query only", "?v=2", "https://cdn.example:8443/app/?v=2"},
        {"does not parse", "images/a b.png", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = ImageURL::resolve(c.address, base);
        EXPECT_EQ(resolved ? std::optional(resolved->text()) : std::nullopt, c.expected);
    }
}

} // namespace
} // namespace KeloAPIKit

#pragma once

// The cases of Unicode's GraphemeBreakTest.txt (Debian's unicode-data): each text with the
// number of user-perceived characters it holds.

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace KeloAPIKitTest {

struct GraphemeBreakCase {
    std::string text; ///< UTF-8
    std::size_t clusters = 0;
    std::string line; ///< as written in the file, for messages
};

inline constexpr const char* graphemeBreakTestFile = "/usr/share/unicode/auxiliary/GraphemeBreakTest.txt";

inline void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// Every case of the file whose code points UTF-8 can carry (lone surrogates are left out);
/// empty when the file is missing.
inline std::vector<GraphemeBreakCase> graphemeBreakCases() {
    std::vector<GraphemeBreakCase> cases;
    std::ifstream file(graphemeBreakTestFile);
    const std::string breakMark = "\xC3\xB7"; // ÷
    for (std::string line; std::getline(file, line);) {
        const std::string spec = line.substr(0, line.find('#'));
        if (spec.find(breakMark) == std::string::npos) continue;
        GraphemeBreakCase c{"", 0, spec};
        std::istringstream words(spec);
        bool usable = true;
        for (std::string word; words >> word;) {
            if (word == breakMark) {
                ++c.clusters;
            } else if (word != "\xC3\x97") { // ×
                const auto code = static_cast<char32_t>(std::stoul(word, nullptr, 16));
                if (code >= 0xD800 && code <= 0xDFFF) usable = false;
                appendUTF8(c.text, code);
            }
        }
        // The marks stand between and around the code points: one more mark than clusters.
        if (c.clusters == 0 || !usable) continue;
        --c.clusters;
        cases.push_back(std::move(c));
    }
    return cases;
}

} // namespace KeloAPIKitTest

#pragma once

#include "support/time/TimeText.hpp"

#include <string>
#include <string_view>

namespace TessalyCoreTest {

inline Support::TimePoint at(const char* internet) {
    return *Support::parseInternetDateTime(internet);
}

/// `text` as another system saves it: every LF preceded by a CR.
inline std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

} // namespace TessalyCoreTest

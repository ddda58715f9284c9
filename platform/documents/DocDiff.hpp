#pragma once

#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"

#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One line of a diff between two versions: "add" and "del" (exactly) mark what the second
/// version adds and removes; any other op is a context line.
struct DocDiffLine {
    std::string op{};
    std::string text{};

    bool isAddition() const { return op == "add"; }
    bool isDeletion() const { return op == "del"; }

    bool operator==(const DocDiffLine&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"op", &DocDiffLine::op}, Field{"text", &DocDiffLine::text}};
    }
};

/// The diff between two versions, lines in the server's order.
struct DocDiff {
    std::vector<DocDiffLine> lines{};

    bool operator==(const DocDiff&) const = default;
    static constexpr auto fields() {
        return std::tuple{Support::Field{"lines", &DocDiff::lines, Support::Presence::defaulted}};
    }
};

} // namespace KeloAPIKit

// Coded once, in DocDiff.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::DocDiffLine>;
extern template struct Support::RecordCoding<KeloAPIKit::DocDiff>;

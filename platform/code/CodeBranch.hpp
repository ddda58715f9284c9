#pragma once

#include "platform/foundation/KeloWire.hpp"

#include <string>

namespace KeloAPIKit {

/// A branch just created. Its name is read from "branch", else "name", and written under
/// "branch" only. A plain value; any thread.
struct CodeBranch {
    std::string name;
    std::string sha; ///< the commit the branch points at
    bool created = false;

    // The keys every coding writes; the alternate key is read by the coding below.
    static constexpr auto fields() {
        return std::tuple{Support::Field{"branch", &CodeBranch::name, byDefault},
                          Support::Field{"sha", &CodeBranch::sha, byDefault},
                          Support::Field{"created", &CodeBranch::created, byDefault}};
    }

    bool operator==(const CodeBranch&) const = default;
};

} // namespace KeloAPIKit

/// A present "branch" that is not a string fails even when "name" is a good one.
template <> struct Support::ValueCoding<KeloAPIKit::CodeBranch> {
    static nlohmann::ordered_json write(const KeloAPIKit::CodeBranch& branch);
    static KeloAPIKit::CodeBranch read(const nlohmann::json& json, const CodingPath& path);
};

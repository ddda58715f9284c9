#include "platform/code/CodeBranch.hpp"

namespace Support {

using KeloAPIKit::CodeBranch;
using KeloAPIKit::WireCoding;

nlohmann::ordered_json ValueCoding<CodeBranch>::write(const CodeBranch& branch) {
    return WireCoding::writeFields(branch);
}

CodeBranch ValueCoding<CodeBranch>::read(const nlohmann::json& json, const CodingPath& path) {
    CodeBranch branch = WireCoding::readFields<CodeBranch>(json, path);
    branch.name = WireCoding::firstString(json, {"branch", "name"}, path);
    return branch;
}

} // namespace Support

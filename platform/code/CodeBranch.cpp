/*
 * Codes a branch by its field table, but reads the name a second time so that another key can
 * supply it.
 */
#include "platform/code/CodeBranch.hpp"

namespace Support {

using KeloAPIKit::CodeBranch;
using KeloAPIKit::KeloWire;

nlohmann::ordered_json ValueCoding<CodeBranch>::write(const CodeBranch& branch) {
    return KeloWire::writeFields(branch);
}

CodeBranch ValueCoding<CodeBranch>::read(const nlohmann::json& json, const CodingPath& path) {
    CodeBranch branch = KeloWire::readFields<CodeBranch>(json, path);
    // The table knows only "branch", so without this a reply with just "name" would lose it.
    branch.name = KeloWire::firstString(json, {"branch", "name"}, path);
    return branch;
}

} // namespace Support

/*
 * Gives a commit row its short hash on two paths, make() for values in hand and read() for JSON,
 * with the same fallback to a prefix of the full hash.
 */
#include "platform/code/CodeCommitInfo.hpp"

#include "support/text/Text.hpp"

namespace KeloAPIKit {

CodeCommitInfo CodeCommitInfo::make(std::string sha, std::optional<std::string> shortSha, std::string author,
                                    std::string timestamp, std::string subject) {
    // Characters as a reader counts them; for hexadecimal hashes these are bytes.
    std::string shortText = shortSha ? std::move(*shortSha) : Support::Text::graphemePrefix(sha, 8);
    // sha is moved only now, because the prefix above had to be cut from it first.
    return {std::move(sha), std::move(shortText), std::move(author), std::move(timestamp), std::move(subject)};
}

} // namespace KeloAPIKit

namespace Support {

using KeloAPIKit::CodeCommitInfo;
using KeloAPIKit::KeloWire;

nlohmann::ordered_json ValueCoding<CodeCommitInfo>::write(const CodeCommitInfo& info) {
    return KeloWire::writeFields(info);
}

CodeCommitInfo ValueCoding<CodeCommitInfo>::read(const nlohmann::json& json, const CodingPath& path) {
    CodeCommitInfo info = KeloWire::readFields<CodeCommitInfo>(json, path);
    // Needs the decoded sha: "0123456789abcdef" gives "01234567". A short_sha sent as "" is kept.
    if (KeloWire::isAbsent(json, "short_sha")) info.shortSha = Text::graphemePrefix(info.sha, 8);
    return info;
}

} // namespace Support

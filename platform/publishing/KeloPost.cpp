#include "platform/publishing/KeloPost.hpp"

#include "platform/foundation/KeloWire.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/text/UnicodeSpace.hpp"

#include <algorithm>

namespace KeloAPIKit {
namespace {

// The line breaks a body's first line ends at: LF, VT, FF, CR (CR LF is one break), NEL,
// LINE SEPARATOR and PARAGRAPH SEPARATOR. Returns the break's length at `at`, 0 for none.
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') return 1;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

} // namespace

void KeloPost::setStatus(KeloPostStatus newStatus) {
    status = newStatus;
    statusWord = std::string(newStatus.wireValue().value_or(""));
}

std::string KeloPost::title() const {
    // The first piece between breaks that is not empty; a piece of blanks counts, and then
    // trims to nothing.
    std::string_view first = body;
    for (std::size_t start = 0, at = 0; at <= body.size();) {
        const std::size_t length = at < body.size() ? lineBreakAt(body, at) : 1;
        if (length == 0) {
            ++at;
            continue;
        }
        if (at > start) {
            first = std::string_view(body).substr(start, at - start);
            break;
        }
        at += length;
        start = at;
    }
    const std::string_view trimmed = Support::UnicodeSpace::trimmed(first);
    return trimmed.empty() ? "Post" : std::string(trimmed);
}

std::vector<std::string> KeloPost::providers() const {
    std::vector<std::string> out;
    for (const auto& target : targets)
        if (!target.provider.empty() && std::find(out.begin(), out.end(), target.provider) == out.end())
            out.push_back(target.provider);
    return out;
}

nlohmann::ordered_json KeloPost::toJSON() const { return KeloWire::writeFields(*this); }

KeloPost KeloPost::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    KeloPost post = KeloWire::readFields<KeloPost>(json, at);
    post.status = KeloPostStatus::parse(post.statusWord);
    return post;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::KeloPostTarget>;

/*
 * Works out which conversation a notification's link opens, and compiles the JSON coding of the
 * notification records. The link passes through URL parsing and path splitting first, and only a
 * path of the right shape has its query searched for a workspace.
 */
#include "platform/collaboration/KeloNotification.hpp"

#include "platform/collaboration/PathPieces.hpp"
#include "support/coding/RecordCoder.hpp"
#include "support/text/PercentCoding.hpp"

#include <string_view>

namespace KeloAPIKit {

std::optional<KeloNotification::MessageTarget> KeloNotification::messageTarget() const {
    if (!link) return std::nullopt;
    const auto url = URL::parse(*link);
    if (!url) return std::nullopt;
    const auto pieces = decodedPathPieces(*url);
    // Exactly two pieces are needed, so "/messages" alone and "/messages/c1/x" are both rejected.
    if (!pieces || pieces->size() != 2 || (*pieces)[0] != "messages") return std::nullopt;

    MessageTarget target{(*pieces)[1], std::nullopt};
    const std::string_view query = url->query() ? std::string_view(*url->query()) : std::string_view();
    // For "a=1&workspace=w2" the first item ends at 3 and the next starts at 4, whose value "w2"
    // follows the equals sign.
    for (std::size_t start = 0; url->query() && start <= query.size();) {
        const std::size_t amp = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, amp - start);
        start = amp + 1;
        const std::size_t equals = item.find('=');
        // Without an equals sign the whole item is the name. A name that does not decode matches
        // nothing and is passed over.
        if (Support::PercentCoding::decode(item.substr(0, equals)) != "workspace") continue;
        // The first item so named decides, also when it has no value.
        if (equals != std::string_view::npos) target.workspace = Support::PercentCoding::decode(item.substr(equals + 1));
        break;
    }
    return target;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::KeloNotification>;
template struct Support::RecordCoding<KeloAPIKit::NotificationPage>;

/*
 * Builds request paths and queries, and turns a device's fs.list answer into a DeviceListing.
 * Message paths go through resourcePath, so ids are encoded in one place. The decoder rejects an
 * answer whose outer shape is wrong but tolerates faulty entries inside it.
 */
#include "platform/foundation/LiveRoutes.hpp"

#include "platform/foundation/KeloError.hpp"

namespace KeloAPIKit {

std::string resourcePath(std::string_view prefix, std::string_view id, std::string_view suffix) {
    // Only the id is encoded; prefix and suffix keep their slashes and must already be valid path
    // text.
    return std::string(prefix) + percentEncodeComponent(id) + std::string(suffix);
}

std::string messagePath(std::string_view conversationId, std::string_view suffix) {
    return resourcePath("/api/messages/", conversationId, suffix);
}

std::vector<QueryItem> codeRefPathQuery(const std::optional<std::string>& ref, const std::string& path) {
    std::vector<QueryItem> query;
    if (ref && !ref->empty()) query.emplace_back("ref", *ref);
    query.emplace_back("path", path);
    return query;
}

DeviceListing decodeFsList(const JSONValue& answer) {
    const JSONValue* path = answer.member("path");
    const JSONValue* entries = answer.member("entries");
    if (!path || !path->stringValue() || !entries || !entries->arrayValue())
        throw KeloError::fabric("malformed fs.list answer");
    DeviceListing listing{*path->stringValue(), {}, answer.member("truncated") &&
                                                         answer.member("truncated")->boolValue().value_or(false)};
    for (const JSONValue& element : *entries->arrayValue()) {
        const JSONValue* name = element.member("name");
        const JSONValue* entryPath = element.member("path");
        // One bad entry costs only itself: of three entries with one lacking "path", two are
        // listed.
        if (!name || !name->stringValue() || !entryPath || !entryPath->stringValue()) continue;
        DeviceFileEntry entry;
        entry.name = *name->stringValue();
        entry.path = *entryPath->stringValue();
        const JSONValue* isDirectory = element.member("is_dir");
        // Comparing with true makes an empty optional false; testing the optional alone would
        // accept an explicit false. This must precede the size step, which reads the flag.
        entry.isDirectory = isDirectory && isDirectory->boolValue() == true;
        if (const JSONValue* size = element.member("size"); size && !entry.isDirectory) entry.size = size->intValue();
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

} // namespace KeloAPIKit

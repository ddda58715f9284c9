/*
 * Codes an image upload through KeloWire's field helpers and, on reading, derives a public path
 * from the id when the JSON has none.
 */
#include "platform/collaboration/ImageUpload.hpp"

#include "platform/collaboration/MessageAttachment.hpp"
#include "platform/foundation/KeloWire.hpp"

namespace KeloAPIKit {

nlohmann::ordered_json ImageUpload::toJSON() const { return KeloWire::writeFields(*this); }

ImageUpload ImageUpload::fromJSON(const nlohmann::json& json, const Support::CodingPath& at) {
    ImageUpload upload = KeloWire::readFields<ImageUpload>(json, at);
    // Runs after the fields are read, because the path is built from the id.
    if (KeloWire::isAbsent(json, "public_path")) upload.publicPath = MessageAttachment::imagePath(upload.id);
    return upload;
}

} // namespace KeloAPIKit

/*
 * Assembles a one-part form body in a single string, escaping just the file name on the way in.
 */
#include "platform/foundation/MultipartFile.hpp"

namespace KeloAPIKit {
namespace {

std::string quotedFilename(const std::string& name) {
    std::string written;
    written.reserve(name.size());
    for (const char c : name) {
        switch (c) {
        case '\r': written += "%0D"; break;
        case '\n': written += "%0A"; break;
        case '"': written += "%22"; break;
        default: written.push_back(c);
        }
    }
    return written;
}

} // namespace

std::string MultipartFile::formBody(const std::string& boundary, const MultipartFile& file) {
    std::string body;
    // Reserving up front keeps the string from regrowing while the large data is appended; longer
    // headers still work.
    body.reserve(file.data.size() + 256);
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + file.fieldName + "\"; filename=\"" + quotedFilename(file.filename) +
            "\"\r\n";
    body += "Content-Type: " + file.contentType + "\r\n\r\n";
    body += file.data;
    // The leading CRLF belongs to the delimiter, so the file's last byte stays as it was.
    body += "\r\n--" + boundary + "--\r\n";
    return body;
}

} // namespace KeloAPIKit

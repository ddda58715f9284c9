#pragma once

#include <string>
#include <string_view>

namespace KeloAPIKit {

/// One file part of a multipart form. A plain value that views the file's bytes, which must
/// outlive it: a print can be hundreds of megabytes, and the form body is its one copy. Any
/// thread.
struct MultipartFile {
    std::string fieldName;   ///< the form field ("file" for the platform's services)
    std::string filename;    ///< the name announced to the server
    std::string contentType; ///< the part's media type
    std::string_view data;   ///< the file's bytes, not owned

    bool operator==(const MultipartFile&) const = default;

    /// The multipart body of `file` alone with `boundary`:
    ///   --B CRLF, Content-Disposition: form-data; name="F"; filename="N" CRLF,
    ///   Content-Type: T CRLF CRLF, the bytes, CRLF --B-- CRLF.
    /// The field name and content type are written as they are; in the file name CR, LF and
    /// '"' are written %0D, %0A and %22 so a name cannot end the quoted value or add header
    /// lines (every other name stays byte for byte). Never fails; pure.
    static std::string formBody(const std::string& boundary, const MultipartFile& file);
};

} // namespace KeloAPIKit

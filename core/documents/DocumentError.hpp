#pragma once

#include <exception>
#include <string>

namespace TessalyCore {

/// The error of the workspace document layer: a data block that is not readable YAML or
/// JSON, a record missing a required key or holding a value of the wrong kind, a record
/// that cannot be written as YAML. `description()` is the text the user reads.
class DocumentError : public std::exception {
public:
    enum class Kind {
        malformed,  ///< not YAML / JSON at all, or more than one YAML document
        missingKey, ///< a required key is absent
        wrongType,  ///< a value has another kind than the record wants
        unwritable, ///< the YAML encoder refused a value (text that is not UTF-8)
    };

    DocumentError(Kind kind, std::string description);

    Kind kind() const noexcept { return kind_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Kind kind_;
    std::string description_;
};

} // namespace TessalyCore

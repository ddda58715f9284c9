#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace Support {

/// The shape every module's error shares: a kind that callers branch on without parsing text,
/// and the user's text. `description()` is exactly what the user reads; `what()` is the same
/// text, so a handler that only knows std::exception shows the same words.
///
/// A module derives its error type from Error<ItsKind>, with the kind enumeration declared
/// beside the type (`enum class WAVErrorKind`, reachable as `WAVError::Kind`). Each module's
/// kind enumeration is its own type, so the bases of two modules never catch each other's
/// errors. Copying an error copies its text; any thread may read one.
template <class KindType> class Error : public std::exception {
    static_assert(std::is_enum_v<KindType>, "an error's kind is an enumeration");

public:
    using Kind = KindType;

    Kind kind() const noexcept { return kind_; }
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

protected:
    Error(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

private:
    Kind kind_;
    std::string description_;
};

} // namespace Support

#pragma once

#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

namespace SupportTest {
namespace ErrorAssertionsDetail {

inline std::string typeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

template <class Kind> std::string kindText(Kind kind) {
    return "kind " + std::to_string(static_cast<long long>(static_cast<std::underlying_type_t<Kind>>(kind)));
}

} // namespace ErrorAssertionsDetail

/// Runs `call` and expects it to throw exactly `ErrorType` (not a type derived from it) with
/// `kind` and the user's text `description`, and `what()` saying the same. Each mismatch is a
/// non-fatal failure reported at the caller's line. Returns the error caught when its type is
/// right, so a test can go on to check its payload; nullopt otherwise. The caller's place comes from
/// the compiler's builtins (clang 14 has no std::source_location with this standard library).
template <class ErrorType, class Callable>
std::optional<ErrorType> expectThrowsExactly(Callable&& call, typename ErrorType::Kind kind,
                                             std::string_view description,
                                             const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    using ErrorAssertionsDetail::kindText;
    using ErrorAssertionsDetail::typeName;
    const std::string expected = typeName(typeid(ErrorType));
    const auto fail = [&](const std::string& message) {
        ADD_FAILURE_AT(file, line) << message;
    };
    try {
        static_cast<void>(std::invoke(std::forward<Callable>(call)));
    } catch (const ErrorType& error) {
        if (typeid(error) != typeid(ErrorType)) {
            fail("expected exactly " + expected + ", got " + typeName(typeid(error)) + ": " + error.what());
            return std::nullopt;
        }
        if (error.kind() != kind)
            fail(expected + " has " + kindText(error.kind()) + ", expected " + kindText(kind) + " (\"" +
                 error.description() + "\")");
        if (error.description() != description)
            fail(expected + " says \"" + error.description() + "\", expected \"" + std::string(description) +
                 "\"");
        if (std::string_view(error.what()) != std::string_view(error.description().c_str()))
            fail(expected + "'s what() says \"" + error.what() + "\", its description \"" +
                 error.description() + "\"");
        return error;
    } catch (const std::exception& error) {
        fail("expected " + expected + ", got " + typeName(typeid(error)) + ": " + error.what());
        return std::nullopt;
    } catch (...) {
        fail("expected " + expected + ", got something that is not a std::exception");
        return std::nullopt;
    }
    fail("expected " + expected + ", nothing was thrown");
    return std::nullopt;
}

} // namespace SupportTest

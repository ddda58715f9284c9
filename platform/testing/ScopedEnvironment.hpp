/*
 * Applies a set of environment changes while saving each variable's former state, which the
 * destructor writes back. Objects that touch the same variable must therefore end in reverse order
 * of creation.
 */
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace KeloAPIKitTest {

/// Sets (or, with nullopt, removes) environment variables for one test and puts the former
/// values back afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::map<std::string, std::optional<std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The old text is copied before apply runs, since setenv may invalidate the pointer
            // getenv gave. A nullopt marks a variable that was unset, so it is removed again, not
            // left empty.
            previous_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            apply(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : previous_)
            apply(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> previous_;
};

} // namespace KeloAPIKitTest

#pragma once

#include "platform/foundation/LiveBackend.hpp"
#include "tools/tessaly-kelo/KeloCommand.hpp"

#include <istream>
#include <ostream>

namespace TessalyKelo {

/// Runs one command line against the live back end, printing what the platform answered as one
/// JSON line per record (the records in their wire keys) on `out`, and what the user must do
/// next on `err`.
class KeloTool {
public:
    /// The exit status of a sign-in that needs an authenticator code or a claim on the web.
    static constexpr int signInIncomplete = 2;

    /// `in` is standard input, read for a password the command line does not hold.
    KeloTool(const KeloAPIKit::LiveBackend& backend, std::istream& in, std::ostream& out, std::ostream& err)
        : backend_(backend), in_(in), out_(out), err_(err) {}

    /// The exit status of a command that did what it was asked (0, or signInIncomplete).
    /// Throws KeloError for the platform's failures and KeloToolError for the program's own
    /// (a file it cannot read, tokens it could not keep).
    int run(const KeloCommand& command);

    /// The whole file as it is. Throws KeloToolError (unreadable) naming the file and why.
    static std::string readFile(const std::string& path);
    /// One line of `in` without its line end. When standard input is a terminal, asks for it
    /// on `err` and turns the terminal's echo off while it is typed (and back on, also when the
    /// program is interrupted). Throws KeloToolError (unreadable) when no line comes.
    static std::string readPassword(std::istream& in, std::ostream& err);

private:
    int signIn(const std::string& email, const std::string& password);
    void followEvents(std::int64_t count);

    const KeloAPIKit::LiveBackend& backend_;
    std::istream& in_;
    std::ostream& out_;
    std::ostream& err_;
};

} // namespace TessalyKelo

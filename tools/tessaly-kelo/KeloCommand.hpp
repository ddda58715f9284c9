#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace TessalyKelo {

/// One command line of tessaly-kelo, checked against the verb's operands and options. A plain
/// value; pure.
struct KeloCommand {
    std::string verb; ///< "help" for --help anywhere on the line
    std::vector<std::string> operands;
    /// Option values by name without the dashes ("folder" for --folder).
    std::map<std::string, std::string, std::less<>> options;

    bool operator==(const KeloCommand&) const = default;

    std::optional<std::string> option(std::string_view name) const;
    /// An option that the parser has already checked to be a whole number.
    std::optional<std::int64_t> number(std::string_view name) const;

    /// The arguments after the program's name. Throws KeloToolError (usage) naming what is
    /// wrong: an unknown verb or option, an option without its value or given twice, a missing
    /// required option, too few or too many operands, a value outside the option's choices or
    /// not a number.
    static KeloCommand parse(const std::vector<std::string>& arguments);

    /// Every command line, one per line, as --help prints it.
    static std::string help();
};

} // namespace TessalyKelo

/*
 * Wraps commands so that their final directory is printed after their output, and splits the two
 * again afterwards. The markers written by the exit trap are the ones the parser looks for, so the
 * two sides must change together.
 */
#include "platform/devices/ShellScript.hpp"

#include "support/text/Text.hpp"

namespace KeloAPIKit {

namespace {

std::string withoutCarriageReturns(std::string_view text) {
    // A CR before an LF goes with it, and so does every other CR: both cases drop the byte.
    std::string plain;
    plain.reserve(text.size());
    for (char c : text)
        if (c != '\r') plain += c;
    return plain;
}

std::string_view trimmedLineBreaks(std::string_view text) {
    const auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    while (!text.empty() && isBreak(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBreak(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// A single quote cannot be escaped inside single quotes, so the text is closed, given an escaped
// quote and reopened: it's becomes 'it'\''s'. Empty text becomes '', still one word.
std::string ShellScript::quote(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string ShellScript::wrap(std::string_view command, const std::optional<std::string>& cwd) {
    std::string script;
    // The semicolon lets the command run even when the cd fails, in whatever directory the shell
    // started in.
    if (cwd && !cwd->empty()) script = "cd " + quote(*cwd) + " 2>/dev/null; ";
    script += trapPrefix;
    script += command;
    // The closing starts with a line feed, so a command ending in a # comment cannot swallow the
    // brace.
    script += closing;
    return script;
}

ShellScript::Parsed ShellScript::parse(std::string_view captured, const std::string& fallbackCwd) {
    const std::string text = withoutCarriageReturns(captured);
    // The last marker counts, since the command may print the same text itself. Without one, as
    // when the shell was killed before its trap ran, the whole text is output.
    const auto start = text.rfind(cwdMarker);
    if (start == std::string::npos) return {std::string(trimmedLineBreaks(text)), fallbackCwd};
    std::string cwd = fallbackCwd;
    const std::string_view after = std::string_view(text).substr(start + cwdMarker.size());
    if (const auto end = after.find(endMarker); end != std::string_view::npos) {
        const std::string_view between = Support::Text::trimmed(after.substr(0, end));
        if (between.starts_with('/')) cwd = between;
    }
    return {std::string(trimmedLineBreaks(std::string_view(text).substr(0, start))), cwd};
}

} // namespace KeloAPIKit

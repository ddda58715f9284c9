/*
 * Checks a command line against one table of verbs and turns it into a KeloCommand, or throws a
 * usage error with the text to show. The same table produces the usage lines and the help, so a
 * verb or option added there is parsed, checked and listed without further changes here. Parsing
 * first settles the verb, then walks the arguments once, and last checks what can only be known at
 * the end: required options and the number of operands.
 */
#include "tools/tessaly-kelo/KeloCommand.hpp"

#include "tools/tessaly-kelo/KeloToolError.hpp"

#include <algorithm>
#include <charconv>

namespace TessalyKelo {
namespace {

// Choices and number are separate checks on an option's value; with neither set, whatever text
// follows the option is accepted. The minimum is looked at only when isNumber is set.
struct OptionRule {
    std::string_view name;
    bool required = false;
    std::vector<std::string_view> choices = {}; ///< empty: any text
    std::int64_t minimum = 0;                   ///< for numbers
    bool isNumber = false;
};

struct VerbRule {
    std::string_view verb;
    std::vector<std::string_view> operands; ///< their names, for the help and the messages
    std::vector<OptionRule> options;
    std::string_view summary;
    std::size_t optionalOperands = 0; ///< how many of the last operands may be left out
};

// The table is built on the first call and lives until the program ends, so the references and
// iterators that parse takes into it stay valid. Its string views point at literals.
const std::vector<VerbRule>& verbs() {
    static const std::vector<VerbRule> rules{
        {"signin",
         {"EMAIL", "PASSWORD"},
         {},
         "signs in and keeps the sign-in (status 2: a code or a claim is needed); without PASSWORD\n"
         "    it is read from standard input, unseen on a terminal",
         1},
        {"me", {}, {}, "the signed-in user"},
        {"workspaces", {}, {}, "the user's workspaces"},
        {"folders", {}, {}, "the workspace's folders"},
        {"mkdir", {"NAME"}, {{"parent"}}, "creates a folder"},
        {"docs",
         {},
         {{"folder"},
          {"limit", false, {}, 1, true},
          {"sort", false, {"opened", "agent_reads"}},
          {"order", false, {"oldest"}}},
         "the first page of a document listing"},
        {"doc", {"ID"}, {}, "one document"},
        {"create", {"FILE"}, {{"title", true}, {"type", true}, {"folder"}}, "a new document holding FILE's text"},
        {"update", {"ID", "FILE"}, {}, "replaces a document's content with FILE's text"},
        {"upload", {"FILE"}, {{"type"}}, "stores FILE in the workspace's files"},
        {"events", {}, {{"count", true, {}, 1, true}}, "follows the workspace's event stream for N frames"},
        {"signout", {}, {}, "forgets the kept sign-in"},
    };
    return rules;
}

// Options come before operands, and square brackets mark what may be left out. Choices are joined
// with a bar, as in [--sort opened|agent_reads].
std::string usageLine(const VerbRule& rule) {
    std::string line = "tessaly-kelo " + std::string(rule.verb);
    for (const OptionRule& option : rule.options) {
        std::string value;
        if (!option.choices.empty()) {
            for (std::string_view choice : option.choices)
                value.append(value.empty() ? "" : "|").append(choice);
        } else {
            value = option.isNumber ? "N" : "VALUE";
        }
        const std::string text = "--" + std::string(option.name) + " " + value;
        line += option.required ? " " + text : " [" + text + "]";
    }
    for (std::size_t i = 0; i < rule.operands.size(); ++i) {
        // Only the last operands can be optional. For signin, with two operands and one optional,
        // index 0 gives 0 + 1 < 2 and is required, while index 1 gives 1 + 1 = 2 and is bracketed.
        const bool optional = i + rule.optionalOperands >= rule.operands.size();
        line += optional ? " [" + std::string(rule.operands[i]) + "]" : " " + std::string(rule.operands[i]);
    }
    return line;
}

// Joins with commas and a final "or": two choices read "a or b", three read "a, b or c". The first
// is tested before the last, so a single choice stands alone.
std::string choiceList(const std::vector<std::string_view>& choices) {
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i)
        text += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + std::string(choices[i]);
    return text;
}

KeloToolError usage(std::string text) { return {KeloToolErrorKind::usage, std::move(text)}; }

std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The conversion stops without an error at the first character that is no digit, so "2x" is
    // caught only by comparing the end. Empty text and numbers too large for 64 bits are refused
    // as well.
    if (failure != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> KeloCommand::option(std::string_view name) const {
    // The map's transparent comparison finds a string view without building a string from it.
    const auto found = options.find(name);
    if (found == options.end()) return std::nullopt;
    return found->second;
}

// Nothing comes back both for an option not given and for text that is no whole number; after
// parse, a number option can only be the first case.
std::optional<std::int64_t> KeloCommand::number(std::string_view name) const {
    const auto text = option(name);
    return text ? wholeNumber(*text) : std::nullopt;
}

KeloCommand KeloCommand::parse(const std::vector<std::string>& arguments) {
    if (arguments.empty()) throw usage("no command given; tessaly-kelo --help lists them");
    // Help is looked for before the verb and the values are checked, so "rm --help" gives the help
    // although there is no such verb.
    if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end()) return {"help", {}, {}};
    const auto& rules = verbs();
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const VerbRule& candidate) { return candidate.verb == arguments.front(); });
    if (rule == rules.end()) throw usage("unknown command '" + arguments.front() + "'; tessaly-kelo --help lists them");

    KeloCommand command{arguments.front(), {}, {}};
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Only two dashes make an option: "-x" counts as an operand.
        if (!argument.starts_with("--")) {
            command.operands.push_back(argument);
            continue;
        }
        const std::string name = argument.substr(2);
        const auto option = std::find_if(rule->options.begin(), rule->options.end(),
                                         [&](const OptionRule& candidate) { return candidate.name == name; });
        if (option == rule->options.end()) throw usage(command.verb + " has no option " + argument);
        if (i + 1 >= arguments.size()) throw usage(argument + " needs a value");
        // The next argument is taken as the value whatever it looks like, so "--folder --limit"
        // sets the folder to "--limit". Advancing the index keeps the value from being read again
        // as an operand.
        const std::string& value = arguments[++i];
        if (!option->choices.empty() &&
            std::find(option->choices.begin(), option->choices.end(), value) == option->choices.end())
            throw usage(argument + " takes " + choiceList(option->choices) + ", not '" + value + "'");
        if (option->isNumber) {
            const auto number = wholeNumber(value);
            if (!number || *number < option->minimum)
                throw usage(argument + " takes a whole number from " + std::to_string(option->minimum) + ", not '" +
                            value + "'");
        }
        // The map keeps its first entry and reports that nothing was inserted, which is how a
        // repeated option is noticed.
        if (!command.options.emplace(name, value).second) throw usage(argument + " is given twice");
    }
    for (const OptionRule& option : rule->options)
        if (option.required && !command.options.contains(option.name))
            throw usage(command.verb + " needs --" + std::string(option.name));
    // For signin, one operand passes because 1 + 1 is not below 2, while none fails because 0 + 1
    // is. This runs after the required options, so a bare "create" is told about --title first.
    if (command.operands.size() > rule->operands.size() ||
        command.operands.size() + rule->optionalOperands < rule->operands.size())
        throw usage("usage: " + usageLine(*rule));
    return command;
}

std::string KeloCommand::help() {
    std::string text = "tessaly-kelo: the workspace from the command line\n"
                       "KELO_API_BASE_URL names the platform; the sign-in is kept in "
                       "$XDG_DATA_HOME/kelo/credentials.json.\n"
                       "Each command prints what it read or made as one JSON line; a failure is "
                       "told on standard error with exit status 1.\n\n";
    for (const VerbRule& rule : verbs())
        text += usageLine(rule) + "\n    " + std::string(rule.summary) + "\n";
    text += "tessaly-kelo --help\n    this text\n";
    text += "tessaly-kelo --version\n    the program's version\n";
    return text;
}

} // namespace TessalyKelo

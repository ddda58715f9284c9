/*
 * Reads YAML text into a tree of nodes and writes such a tree back as text. In reading, Parser
 * takes libyaml's events one at a time and keeps the open collections on a stack; a finished node
 * goes through place into its parent or becomes the root. In writing, Emitter walks the tree and
 * sends libyaml the matching events, whose output gathers in one string. The plain flag links both
 * directions: reading sets it from how a scalar was written, and writing uses it to keep the
 * string "808" apart from the number.
 */
#include "core/documents/YAMLNode.hpp"

#include "core/documents/DocumentError.hpp"
#include "support/text/Text.hpp"

#include <algorithm>
#include <array>
#include <fmt/core.h>
#include <optional>
#include <yaml.h>

namespace TessalyCore {
namespace {

// Up to 64 collections may be open at once; the next one is refused. Parser itself does not
// recurse, but Emitter::node calls itself for each level, so the limit also bounds the call depth
// for a tree that was read.
constexpr std::size_t maxDepth = 64;

// Words that a YAML 1.1 reader (PyYAML) or a 1.2 reader takes as booleans or null when
// they stand unquoted.
bool isReservedWord(std::string_view text) {
    static constexpr std::array<std::string_view, 9> words = {"y",     "n",  "yes", "no",  "true",
                                                              "false", "on", "off", "null"};
    // The longest word, "false", has five letters, so a text like "yesterday" is turned away
    // before it is copied.
    if (text.size() > 5) return false;
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return std::find(words.begin(), words.end(), lower) != words.end();
}

// A text may go unquoted only when no YAML reader could take it for a number, date,
// boolean, null or indicator: it starts with a letter and is no reserved word. libyaml
// still quotes it when the plain form is not allowed (": ", " #", trailing spaces).
bool mayBePlain(std::string_view text) {
    if (text.empty()) return false;
    const auto first = static_cast<unsigned char>(text.front());
    // In UTF-8 a character outside ASCII starts with a byte from 0x80 up, so "Éclair" may stay
    // unquoted, while "808" and "- x" fail here.
    const bool letter = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') || first >= 0x80;
    if (!letter || isReservedWord(text)) return false;
    // Control characters, the Unicode line breaks (NEL, LS, PS) and the byte-order mark are
    // only safe escaped inside double quotes.
    for (std::string_view special : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xEF\xBB\xBF"})
        if (text.find(special) != std::string_view::npos) return false;
    // Tab and line feed lie below 0x20, so a text of several lines goes out double-quoted with its
    // breaks escaped.
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// libyaml calls this when it flushes its buffer; data is the out_ registered in the constructor.
// Returning 1 reports success, and 0 would make the emit call fail.
int appendOutput(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
}

// Serves one tree: run ends the stream and moves the string out, so YAMLNode::emit makes a new one
// each time. It cannot be copied because emitter_ holds the address of out_.
class Emitter {
public:
    Emitter() {
        yaml_emitter_initialize(&emitter_);
        yaml_emitter_set_output(&emitter_, appendOutput, &out_);
        yaml_emitter_set_unicode(&emitter_, 1);
        // A negative width turns line folding off, so a long text is not broken over several
        // lines.
        yaml_emitter_set_width(&emitter_, -1);
        yaml_emitter_set_indent(&emitter_, 2);
    }
    ~Emitter() { yaml_emitter_delete(&emitter_); }
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;

    std::string run(const YAMLNode& root) {
        yaml_event_t event;
        yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
        emit(event);
        // The last argument makes the document start implicit, which leaves out "---"; the end
        // event below does the same for "...".
        yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
        emit(event);
        node(root);
        yaml_document_end_event_initialize(&event, 1);
        emit(event);
        // The end of the stream flushes what libyaml still buffers, so it must be emitted before
        // out_ is moved away.
        yaml_stream_end_event_initialize(&event);
        emit(event);
        return std::move(out_);
    }

private:
    void node(const YAMLNode& node) {
        yaml_event_t event;
        switch (node.kind) {
        case YAMLNode::Kind::scalar: {
            // A set flag wins without a look at the text: integer(808) goes out as 808. With the
            // flag false the text decides, so text("808") is quoted and text("flour") is not.
            const bool plainStyle = node.plain || mayBePlain(node.value);
            const auto* bytes = reinterpret_cast<const yaml_char_t*>(node.value.data());
            // The two 1s let libyaml leave out the tag in plain and in quoted style. The size is
            // passed along, so a zero byte does not end the text early.
            if (!yaml_scalar_event_initialize(
                    &event, nullptr, nullptr, bytes, static_cast<int>(node.value.size()), 1, 1,
                    plainStyle ? YAML_PLAIN_SCALAR_STYLE : YAML_DOUBLE_QUOTED_SCALAR_STYLE))
                throw DocumentError(DocumentError::Kind::unwritable,
                                    "cannot write YAML: a text is not valid UTF-8");
            emit(event);
            break;
        }
        case YAMLNode::Kind::sequence:
            // Block style applies to collections with content; libyaml writes an empty one as []
            // or {}.
            yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_SEQUENCE_STYLE);
            emit(event);
            for (const auto& item : node.items)
                this->node(item);
            yaml_sequence_end_event_initialize(&event);
            emit(event);
            break;
        case YAMLNode::Kind::mapping:
            yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
            emit(event);
            for (const auto& [key, value] : node.entries) {
                // Keys are stored without a plain flag, so they are written as texts: a key "on"
                // or "808" gets quotes and stays a string.
                this->node(YAMLNode::text(key));
                this->node(value);
            }
            yaml_mapping_end_event_initialize(&event);
            emit(event);
            break;
        }
    }

    void emit(yaml_event_t& event) {
        // yaml_emitter_emit takes ownership of the event, also when it fails.
        if (!yaml_emitter_emit(&emitter_, &event))
            throw DocumentError(
                DocumentError::Kind::unwritable,
                fmt::format("cannot write YAML: {}", emitter_.problem ? emitter_.problem : "emitter error"));
    }

    yaml_emitter_t emitter_;
    std::string out_;
};

// Frees what libyaml allocated for one event at the end of each pass of the loop, also when the
// pass returns or throws.
struct Event {
    yaml_event_t event{};
    ~Event() { yaml_event_delete(&event); }
};

class Parser {
public:
    // libyaml keeps a pointer to the input and copies nothing up front, so the text must live
    // until run has returned.
    Parser(std::string_view text, std::size_t firstLine) : firstLine_(firstLine) {
        yaml_parser_initialize(&parser_);
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size());
    }
    ~Parser() { yaml_parser_delete(&parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    YAMLNode run() {
        // These three grow and shrink together, one element for each open collection. A sequence
        // gets its unused key elements too, so back() of each refers to the same innermost
        // collection.
        std::vector<YAMLNode> stack;   // open collections
        std::vector<std::string> keys; // pending key of each open mapping (empty until read)
        std::vector<bool> haveKey;
        std::optional<YAMLNode> root;
        std::size_t documents = 0;
        while (true) {
            Event next;
            if (!yaml_parser_parse(&parser_, &next.event)) fail();
            const yaml_event_t& event = next.event;
            const std::size_t line = event.start_mark.line + firstLine_;
            switch (event.type) {
            case YAML_STREAM_END_EVENT:
                return root ? std::move(*root) : YAMLNode{};
            case YAML_DOCUMENT_START_EVENT:
                if (++documents > 1) malformed(line, "the text holds more than one YAML document");
                break;
            case YAML_ALIAS_EVENT:
                // malformed does not return, so control never falls into the scalar case.
                malformed(line, "aliases (*name) are not supported");
            case YAML_SCALAR_EVENT: {
                YAMLNode node;
                node.value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                                  event.data.scalar.length);
                // Quoted and block scalars are strings whatever they hold, and so is an unquoted
                // one tagged as a string, as in "!!str 808".
                node.plain =
                    event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE && !isStringTag(event.data.scalar.tag);
                node.line = line;
                place(std::move(node), stack, keys, haveKey, root);
                break;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                if (stack.size() >= maxDepth) malformed(line, "the YAML is nested too deeply");
                // Refused at its start, because place would take the collection's empty value as
                // the key and drop its content.
                if (!stack.empty() && stack.back().kind == YAMLNode::Kind::mapping && !haveKey.back())
                    malformed(line, "a mapping key is not a text");
                YAMLNode node =
                    event.type == YAML_SEQUENCE_START_EVENT ? YAMLNode::sequence() : YAMLNode::mapping();
                node.line = line;
                stack.push_back(std::move(node));
                keys.emplace_back();
                haveKey.push_back(false);
                break;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                // Taken off all three stacks before it is placed, so that back() then means its
                // parent. Its line is still that of the start event.
                YAMLNode done = std::move(stack.back());
                stack.pop_back();
                keys.pop_back();
                haveKey.pop_back();
                place(std::move(done), stack, keys, haveKey, root);
                break;
            }
            default:
                break;
            }
        }
    }

private:
    static bool isStringTag(const yaml_char_t* tag) {
        if (!tag) return false;
        const std::string_view text(reinterpret_cast<const char*>(tag));
        return text == "tag:yaml.org,2002:str" || text == "!!str";
    }

    // In a mapping, scalars alternate between key and value: for "a: 1", "a" fills the pending key
    // and sets haveKey, then "1" is stored with it and haveKey is cleared. Of a key only the text
    // survives, so an unquoted 808 becomes the key "808".
    static void place(YAMLNode node, std::vector<YAMLNode>& stack, std::vector<std::string>& keys,
                      std::vector<bool>& haveKey, std::optional<YAMLNode>& root) {
        if (stack.empty()) {
            root = std::move(node);
            return;
        }
        YAMLNode& parent = stack.back();
        if (parent.kind == YAMLNode::Kind::sequence) {
            parent.items.push_back(std::move(node));
        } else if (!haveKey.back()) {
            keys.back() = std::move(node.value);
            haveKey.back() = true;
        } else {
            parent.entries.emplace_back(std::move(keys.back()), std::move(node));
            haveKey.back() = false;
        }
    }

    [[noreturn]] void malformed(std::size_t line, std::string_view problem) {
        throw DocumentError(DocumentError::Kind::malformed,
                            fmt::format("malformed YAML at line {}: {}", line, problem));
    }

    // Both marks count from 0, hence the 1 added to the column; the line gets its offset from
    // firstLine_.
    [[noreturn]] void fail() const {
        std::string text = fmt::format(
            "malformed YAML at line {}, column {}: {}", parser_.problem_mark.line + firstLine_,
            parser_.problem_mark.column + 1, parser_.problem ? parser_.problem : "unreadable text");
        if (parser_.context) text += fmt::format(" ({})", parser_.context);
        throw DocumentError(DocumentError::Kind::malformed, text);
    }

    yaml_parser_t parser_;
    std::size_t firstLine_;
};

} // namespace

// The cleared flag keeps the value a string: "true" built here is written in quotes and isNull is
// false even for "~".
YAMLNode YAMLNode::text(std::string value) {
    YAMLNode node;
    node.value = std::move(value);
    node.plain = false;
    return node;
}

// The flag stays at its default of true, so the digits go out unquoted and read back as a number.
YAMLNode YAMLNode::integer(std::int64_t value) {
    YAMLNode node;
    node.value = fmt::format("{}", value);
    return node;
}

YAMLNode YAMLNode::boolean(bool value) {
    YAMLNode node;
    node.value = value ? "true" : "false";
    return node;
}

YAMLNode YAMLNode::sequence(std::vector<YAMLNode> items) {
    YAMLNode node;
    node.kind = Kind::sequence;
    node.items = std::move(items);
    return node;
}

YAMLNode YAMLNode::mapping() {
    YAMLNode node;
    node.kind = Kind::mapping;
    return node;
}

YAMLNode YAMLNode::texts(const std::vector<std::string>& values) {
    YAMLNode node = sequence();
    for (const auto& value : values)
        node.items.push_back(text(value));
    return node;
}

// Does not look for an existing key: adding "a" twice keeps both entries, emit writes both and
// find returns the later one.
YAMLNode& YAMLNode::add(std::string key, YAMLNode value) {
    entries.emplace_back(std::move(key), std::move(value));
    return *this;
}

const YAMLNode* YAMLNode::find(std::string_view key) const {
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

// Only these spellings count, and only unquoted: a quoted "null" is a text, and so is nUll.
bool YAMLNode::isNull() const {
    return kind == Kind::scalar && plain &&
           (value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL");
}

std::string YAMLNode::emit() const {
    return Emitter().run(*this);
}

YAMLNode YAMLNode::parse(std::string_view text, std::size_t firstLine) {
    // libyaml stops at the first byte that is not UTF-8; a recipe saved as Latin-1 should
    // read with U+FFFD in its names instead. Line breaks are ASCII and never replaced, so the
    // line numbers stay those of the file.
    const std::string repaired = Support::Text::repairedUTF8(text);
    // Parser points into `repaired`, which therefore has to be a named local that lasts through
    // run; the returned tree owns copies of its texts.
    return Parser(repaired, firstLine).run();
}

} // namespace TessalyCore

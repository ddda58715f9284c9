/*
 * Turns the kind of a diff line to and from its wire text and codes a line, or a kind on its own,
 * as JSON. One spelling table, rawText, feeds the reverse lookup, both writers and the hash. The
 * two readers treat unknown text differently: a line falls back to ctx, a lone kind throws.
 */
#include "platform/code/CodeDiffLine.hpp"

#include "platform/foundation/KeloWire.hpp"

namespace KeloAPIKit {

std::string_view CodeDiffLine::rawText(Kind kind) {
    switch (kind) {
    case Kind::add: return "add";
    case Kind::del: return "del";
    case Kind::ctx: break;
    }
    return "ctx";
}

std::optional<CodeDiffLine::Kind> CodeDiffLine::kindFromRawText(std::string_view text) {
    // Searches through rawText, so the spellings live in one place; a new kind has to join this
    // list as well as the switch.
    for (Kind kind : {Kind::add, Kind::del, Kind::ctx})
        if (rawText(kind) == text) return kind;
    return std::nullopt;
}

} // namespace KeloAPIKit

namespace Support {

using KeloAPIKit::CodeDiffLine;
using KeloAPIKit::KeloWire;

nlohmann::ordered_json ValueCoding<CodeDiffLine>::write(const CodeDiffLine& line) {
    return {{"kind", CodeDiffLine::rawText(line.kind)}, {"content", line.content}};
}

CodeDiffLine ValueCoding<CodeDiffLine>::read(const nlohmann::json& json, const CodingPath& path) {
    // Takes the kind as a plain string, since the coding of Kind itself would throw on unknown
    // text.
    struct Wire {
        std::string kind, content;
        static constexpr auto fields() {
            return std::tuple{Support::Field{"kind", &Wire::kind, KeloAPIKit::byDefault},
                              Support::Field{"content", &Wire::content, KeloAPIKit::byDefault}};
        }
    };
    const Wire wire = KeloWire::readFields<Wire>(json, path);
    const auto kind = CodeDiffLine::kindFromRawText(wire.kind);
    // An empty optional equals neither add nor del, so it is not dereferenced and the line becomes
    // ctx.
    return {kind == CodeDiffLine::Kind::add || kind == CodeDiffLine::Kind::del ? *kind : CodeDiffLine::Kind::ctx,
            wire.content};
}

nlohmann::json ValueCoding<CodeDiffLine::Kind>::write(CodeDiffLine::Kind kind) {
    return CodeDiffLine::rawText(kind);
}

CodeDiffLine::Kind ValueCoding<CodeDiffLine::Kind>::read(const nlohmann::json& json, const CodingPath& path) {
    const std::string text = RecordCoder::read<std::string>(json, path);
    const auto kind = CodeDiffLine::kindFromRawText(text);
    if (!kind)
        throw CodingError(CodingError::Kind::unknownValue, path, CodingError::Expected::string,
                          "Cannot initialize Kind from invalid String value " + text);
    return *kind;
}

} // namespace Support

std::size_t std::hash<KeloAPIKit::CodeDiffLine>::operator()(const KeloAPIKit::CodeDiffLine& line) const noexcept {
    return Support::Hasher().add(KeloAPIKit::CodeDiffLine::rawText(line.kind)).add(line.content).value();
}

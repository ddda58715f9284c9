#include "platform/code/CodeDiffLine.hpp"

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
    for (Kind kind : {Kind::add, Kind::del, Kind::ctx})
        if (rawText(kind) == text) return kind;
    return std::nullopt;
}

} // namespace KeloAPIKit

/*
 * Hashes a workspace by folding its six members into one seed, the same members that equality
 * compares, so equal workspaces hash alike.
 */
#include "platform/account/Workspace.hpp"

#include "support/coding/RecordCoder.hpp"

std::size_t std::hash<KeloAPIKit::Workspace>::operator()(const KeloAPIKit::Workspace& workspace) const noexcept {
    std::size_t seed = 0;
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    const std::hash<std::string> text;
    // An absent value mixes in a fixed number instead of the hash of an empty text, because
    // equality tells the two apart.
    const auto optionalText = [&](const std::optional<std::string>& value) { mix(value ? text(*value) : 0x5bd1e995ULL); };
    mix(text(workspace.id));
    mix(text(workspace.name));
    optionalText(workspace.color);
    mix(text(workspace.role));
    optionalText(workspace.imageUrl);
    mix(workspace.isPersonal ? 1 : 2);
    return seed;
}

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::Workspace>;

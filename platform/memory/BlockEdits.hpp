#pragma once

#include "platform/documents/DocBlockEdit.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KeloAPIKit {

/// A block as a range of content lines, both ends included, counted from 0.
struct BlockRange {
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const BlockRange&) const = default;
};

/// The first block in line order whose "id" attribute is `id` and, when `route` is given,
/// that lies on the page of that route (the route of the nearest "::page" with a "route"
/// attribute, forgotten once no block is open). A leaf directive is one line; any other
/// directive runs to its matching "::" line, or to the last line when never closed.
/// `lines` are the content's lines as DirectiveLine::splitLines cuts them. Pure: any thread.
std::optional<BlockRange> findBlock(const std::vector<std::string_view>& lines, std::string_view id,
                                    std::optional<std::string_view> route = std::nullopt);

/// The attributes of one trimmed directive line (DirectiveLine::attributes); quoted values may
/// hold spaces. Empty for a line that is no directive or has no attribute list.
std::map<std::string, std::string, std::less<>> directiveAttributes(std::string_view trimmedLine);

/// `content` with one edit applied to the block `blockId` (looked up on the edit's route when
/// it has one); lines the edit does not touch come back byte for byte, carriage returns
/// included. A field the operation needs but the edit lacks counts as empty text.
/// - setText: the block's first text line takes the text, keeping a heading's "#" run when the
///   text brings none; a block without text gets the text as a new line after its first line.
/// - setAttr: the pair key=value on the directive line (the value quoted when it holds a space),
///   replacing the piece that sets the key, else added last; a line without a list gets one.
/// - replace, insertAfter: the block's lines replaced by, or followed by, the lines of `source`.
/// - remove: the block's lines removed. move: the block's lines put before the block `before`,
///   looked up once the moved block is out.
/// Throws KeloError::rejected(404, "block_not_found") when a block is missing, and (400,
/// "invalid_block_edit") for a move before the block itself. Linear in the content's size.
/// Pure: any thread.
std::string applyBlockEdit(std::string_view content, std::string_view blockId, const DocBlockEdit& edit);

/// The slides of a presentation: the lines starting "::slide" once trimmed, at least 1.
std::size_t slideCount(std::string_view content);

} // namespace KeloAPIKit

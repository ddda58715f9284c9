#pragma once

#include "platform/documents/Folder.hpp"

namespace TessalyCore {

/// The engineer's folders in the workspace: "Tessaly" / <engineer> / {Specs, Recipes, Print
/// Lists, Deliveries}. The product folder itself is not kept. A plain value: any thread.
struct TessalyFolders {
    KeloAPIKit::Folder root;       ///< the engineer's folder
    KeloAPIKit::Folder specs;      ///< the Spec Sheet document
    KeloAPIKit::Folder recipes;    ///< one document per session recipe
    KeloAPIKit::Folder printLists; ///< one document per print list
    KeloAPIKit::Folder deliveries; ///< one document per delivery

    bool operator==(const TessalyFolders&) const = default;
};

} // namespace TessalyCore

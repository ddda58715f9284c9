/*
 * Holds a name and a text value as plain strings, both empty by default, and fields() ties each
 * member to its field name.
 */
#pragma once

#include "PTSLKit/coding/PTSLField.hpp"

#include <string>
#include <tuple>

namespace PTSLKit {

/// One named property.
struct PTSLPropertyContainer {
    std::string containerName{};
    std::string value{};

    static constexpr auto fields() {
        return std::tuple{PTSLField{"containerName", &PTSLPropertyContainer::containerName},
                          PTSLField{"value", &PTSLPropertyContainer::value}};
    }
    bool operator==(const PTSLPropertyContainer&) const = default;
};

} // namespace PTSLKit

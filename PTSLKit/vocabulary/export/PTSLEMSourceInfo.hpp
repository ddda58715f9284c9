/*
 * Names one mix source by its kind and its name, with one factory for buses and one for outputs.
 */
#pragma once

#include "PTSLKit/vocabulary/export/PTSLEMSourceType.hpp"
#include "PTSLKit/coding/PTSLField.hpp"

#include <string>
#include <tuple>
#include <utility>

namespace PTSLKit {

/// One mix source of an export, by kind and name.
struct PTSLEMSourceInfo {
    PTSLEMSourceType sourceType{};
    std::string name{};

    // Takes the name by value and moves it in, so a temporary costs no string copy. Other kinds,
    // such as a renderer, are set through the members directly.
    static PTSLEMSourceInfo bus(std::string name) { return {PTSLEMSourceType::emsTypeBus, std::move(name)}; }
    static PTSLEMSourceInfo output(std::string name) {
        return {PTSLEMSourceType::emsTypeOutput, std::move(name)};
    }

    static constexpr auto fields() {
        return std::tuple{PTSLField{"sourceType", &PTSLEMSourceInfo::sourceType},
                          PTSLField{"name", &PTSLEMSourceInfo::name}};
    }
    bool operator==(const PTSLEMSourceInfo&) const = default;
};

} // namespace PTSLKit

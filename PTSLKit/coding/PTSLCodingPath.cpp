/*
 * Links each step of a read to its parent by pointer and renders the chain as text on demand.
 * Building a step copies neither the parent nor the field name, so both must outlive it.
 */
#include "PTSLKit/coding/PTSLCodingPath.hpp"

#include "PTSLKit/coding/PTSLJSON.hpp"

#include <vector>

namespace PTSLKit {

PTSLCodingPath::PTSLCodingPath(const PTSLCodingPath& parent, std::string_view fieldName)
    : parent_(&parent), step_(Step::key), key_(fieldName) {}

PTSLCodingPath::PTSLCodingPath(const PTSLCodingPath& parent, std::size_t index)
    : parent_(&parent), step_(Step::index), index_(index) {}

std::string PTSLCodingPath::text() const {
    std::vector<const PTSLCodingPath*> steps;
    // The walk runs from the innermost step outwards and leaves out the root, hence the reversed
    // loop below.
    for (const PTSLCodingPath* step = this; step && step->step_ != Step::root; step = step->parent_)
        steps.push_back(step);
    std::string result;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const PTSLCodingPath& step = **it;
        if (step.step_ == Step::index) {
            result += '[' + std::to_string(step.index_) + ']';
        } else {
            // No dot at the very start: a top-level list element reads "[0].name".
            if (!result.empty()) result += '.';
            result += PTSLJSON::snakeCase(step.key_);
        }
    }
    return result;
}

std::string PTSLCodingPath::quoted() const {
    if (step_ == Step::root) return "the body";
    return '\'' + text() + '\'';
}

} // namespace PTSLKit

/*
 * Turns a field's raw bytes into text, repairing ill-formed UTF-8 instead of refusing it.
 */
#include "PTSLKit/wire/ProtoField.hpp"

#include "support/text/Text.hpp"

#include <string_view>

namespace PTSLKit {

std::string ProtoField::string() const {
    return Support::Text::repairedUTF8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace PTSLKit

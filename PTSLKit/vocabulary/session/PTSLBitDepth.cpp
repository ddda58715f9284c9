/*
 * Supplies the names of the bit depths; the values are plain codes, not numbers of bits.
 */
#include "PTSLKit/vocabulary/session/PTSLBitDepth.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLBitDepth>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "BDepth_Unknown"}, {1, "Bit_None"}, {2, "Bit16"}, {3, "Bit24"}, {4, "Bit32Float"},
    };

    // "Bit24" and "BDepth_24" both belong to 3; value 0 has one spelling.
    static constexpr PTSLEnumName accepted[] = {
        {0, "BDepth_Unknown"}, {1, "Bit_None"},  {1, "BDepth_None"}, {2, "Bit16"},          {2, "BDepth_16"},
        {3, "Bit24"},          {3, "BDepth_24"}, {4, "Bit32Float"},  {4, "BDepth_32Float"},
    };
    static const PTSLEnumTable table("PTSLBitDepth", cases, accepted);
    return table;
}

} // namespace PTSLKit

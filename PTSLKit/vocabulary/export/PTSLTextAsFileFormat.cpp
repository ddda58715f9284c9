/*
 * Supplies the value-to-name table for PTSLTextAsFileFormat, with a second list that adds
 * alternative spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLTextAsFileFormat.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTextAsFileFormat>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "TFFormat_Unknown"},
        {1, "TextEdit"},
        {2, "UTF8"},
    };

    // "UTF8" and "TFFormat_UTF8" both stand for 2.
    static constexpr PTSLEnumName accepted[] = {
        {0, "TFFormat_Unknown"}, {1, "TextEdit"}, {1, "TFFormat_TextEdit"}, {2, "UTF8"}, {2, "TFFormat_UTF8"},
    };
    static const PTSLEnumTable table("PTSLTextAsFileFormat", cases, accepted);
    return table;
}

} // namespace PTSLKit

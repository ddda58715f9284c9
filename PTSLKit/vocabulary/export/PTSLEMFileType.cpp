/*
 * Supplies the value-to-name table for PTSLEMFileType, with a second list that adds alternative
 * spellings.
 */
#include "PTSLKit/vocabulary/export/PTSLEMFileType.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLEMFileType>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "EMFType_Unknown"}, {1, "EMFType_None"}, {2, "EMFType_MOV"},       {3, "EMFType_WAV"},
        {4, "EMFType_AIFF"},    {5, "EMFType_MP3"},  {6, "EMFType_MXFOPAtom"}, {7, "EMFType_WAVADM"},
        {8, "EMFType_M4A"},     {9, "EMFType_Null"},
    };

    // In this table the long "EMFType_" form is the one in cases and the short "EM_" form is the
    // extra. Only 1 to 7 have both: "EM_WAV" stands for 3, while 8 and 9 have no short form.
    static constexpr PTSLEnumName accepted[] = {
        {0, "EMFType_Unknown"}, {1, "EMFType_None"},   {1, "EM_None"},   {2, "EMFType_MOV"},
        {2, "EM_MOV"},          {3, "EMFType_WAV"},    {3, "EM_WAV"},    {4, "EMFType_AIFF"},
        {4, "EM_AIFF"},         {5, "EMFType_MP3"},    {5, "EM_MP3"},    {6, "EMFType_MXFOPAtom"},
        {6, "EM_MXFOPAtom"},    {7, "EMFType_WAVADM"}, {7, "EM_WAVADM"}, {8, "EMFType_M4A"},
        {9, "EMFType_Null"},
    };
    static const PTSLEnumTable table("PTSLEMFileType", cases, accepted);
    return table;
}

} // namespace PTSLKit

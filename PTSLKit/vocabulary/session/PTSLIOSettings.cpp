/*
 * Supplies the names of the input/output settings. The two name lists and the table are static, so
 * the returned reference stays valid after the call.
 */
#include "PTSLKit/vocabulary/session/PTSLIOSettings.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLIOSettings>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "IOSettings_Unknown"}, {1, "IO_None"},       {2, "IO_Last"},     {3, "IO_StereoMix"},
        {4, "IO_51FilmMix"},       {5, "IO_51SMPTEMix"}, {6, "IO_51DTSMix"}, {7, "IO_UserDefined"},
    };

    // Values 1 to 7 have an IO_ and an IOSettings_ spelling, which with 0 makes fifteen entries;
    // "IO_51DTSMix" and "IOSettings_51DTSMix" both belong to 6.
    static constexpr PTSLEnumName accepted[] = {
        {0, "IOSettings_Unknown"},   {1, "IO_None"},        {1, "IOSettings_None"},        {2, "IO_Last"},
        {2, "IOSettings_Last"},      {3, "IO_StereoMix"},   {3, "IOSettings_StereoMix"},   {4, "IO_51FilmMix"},
        {4, "IOSettings_51FilmMix"}, {5, "IO_51SMPTEMix"},  {5, "IOSettings_51SMPTEMix"},  {6, "IO_51DTSMix"},
        {6, "IOSettings_51DTSMix"},  {7, "IO_UserDefined"}, {7, "IOSettings_UserDefined"},
    };
    static const PTSLEnumTable table("PTSLIOSettings", cases, accepted);
    return table;
}

} // namespace PTSLKit

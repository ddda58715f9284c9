#include "PTSLKit/vocabulary/tracks/PTSLSignalPathType.hpp"

namespace PTSLKit {
namespace {

constexpr PTSLEnumName cases[] = {
    {0, "SPType_Unknown"}, {1, "SPType_Input"},       {2, "SPType_Output"},
    {3, "SPType_Bus"},     {4, "SPType_RendererBed"}, {5, "SPType_RendererObject"},
};

constexpr PTSLEnumName accepted[] = {
    {0, "SPType_Unknown"}, {1, "SPType_Input"},       {2, "SPType_Output"},
    {3, "SPType_Bus"},     {4, "SPType_RendererBed"}, {5, "SPType_RendererObject"},
};

} // namespace

const PTSLEnumTable& PTSLEnumTraits<PTSLSignalPathType>::table() {
    static const PTSLEnumTable table("PTSLSignalPathType", cases, accepted);
    return table;
}

} // namespace PTSLKit

#include "PTSLKit/vocabulary/import/PTSLSpotLocationType.hpp"

namespace PTSLKit {
namespace {

constexpr PTSLEnumName cases[] = {
    {0, "SLType_Unknown"},
    {1, "Start"},
    {2, "SyncPoint"},
    {3, "End"},
};

constexpr PTSLEnumName accepted[] = {
    {0, "SLType_Unknown"},   {1, "Start"}, {1, "SLType_Start"}, {2, "SyncPoint"},
    {2, "SLType_SyncPoint"}, {3, "End"},   {3, "SLType_End"},
};

} // namespace

const PTSLEnumTable& PTSLEnumTraits<PTSLSpotLocationType>::table() {
    static const PTSLEnumTable table("PTSLSpotLocationType", cases, accepted);
    return table;
}

} // namespace PTSLKit

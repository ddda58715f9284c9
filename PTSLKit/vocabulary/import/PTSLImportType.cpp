#include "PTSLKit/vocabulary/import/PTSLImportType.hpp"

namespace PTSLKit {
namespace {

constexpr PTSLEnumName cases[] = {
    {0, "IType_Unknown"},
    {1, "Session"},
    {2, "Audio"},
};

constexpr PTSLEnumName accepted[] = {
    {0, "IType_Unknown"}, {1, "Session"}, {1, "IType_Session"}, {2, "Audio"}, {2, "IType_Audio"},
};

} // namespace

const PTSLEnumTable& PTSLEnumTraits<PTSLImportType>::table() {
    static const PTSLEnumTable table("PTSLImportType", cases, accepted);
    return table;
}

} // namespace PTSLKit

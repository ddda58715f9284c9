/*
 * Supplies the table that links the task states to their text names. It is a local static, so the
 * first call builds it, even with several threads calling at once, and every caller gets the same
 * object.
 */
#include "PTSLKit/vocabulary/common/PTSLTaskStatus.hpp"

namespace PTSLKit {

const PTSLEnumTable& PTSLEnumTraits<PTSLTaskStatus>::table() {
    static constexpr PTSLEnumName cases[] = {
        {0, "Queued"},
        {1, "Pending"},
        {2, "InProgress"},
        {3, "Completed"},
        {4, "Failed"},
        {5, "WaitingForUserInput"},
        {6, "CompletedWithBadResponse"},
        {7, "FailedWithBadErrorResponse"},
    };

    // Each state appears twice, bare as in cases and with the prefix TStatus_: InProgress and
    // TStatus_InProgress both carry 2. The numbers are those of the enumerators.
    static constexpr PTSLEnumName accepted[] = {
        {0, "Queued"},
        {0, "TStatus_Queued"},
        {1, "Pending"},
        {1, "TStatus_Pending"},
        {2, "InProgress"},
        {2, "TStatus_InProgress"},
        {3, "Completed"},
        {3, "TStatus_Completed"},
        {4, "Failed"},
        {4, "TStatus_Failed"},
        {5, "WaitingForUserInput"},
        {5, "TStatus_WaitingForUserInput"},
        {6, "CompletedWithBadResponse"},
        {6, "TStatus_CompletedWithBadResponse"},
        {7, "FailedWithBadErrorResponse"},
        {7, "TStatus_FailedWithBadErrorResponse"},
    };
    static const PTSLEnumTable table("PTSLTaskStatus", cases, accepted);
    return table;
}

} // namespace PTSLKit

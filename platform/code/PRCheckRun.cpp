#include "platform/code/PRCheckRun.hpp"

#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

PRCheckRun::Phase PRCheckRun::phase() const {
    if (status == "done") {
        if (conclusion == "success") return Phase::passed;
        if (conclusion == "cancelled") return Phase::cancelled;
        if (conclusion == "skipped") return Phase::skipped;
        return Phase::failed;
    }
    return status == "running" ? Phase::running : Phase::queued;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::PRCheckRun>;

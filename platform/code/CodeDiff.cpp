#include "platform/code/CodeDiff.hpp"

#include "support/coding/RecordCoder.hpp"

namespace KeloAPIKit {

std::int64_t CodeDiff::additions() const {
    std::int64_t sum = 0;
    for (const CodeFileDiff& file : files)
        sum += file.additions();
    return sum;
}

std::int64_t CodeDiff::deletions() const {
    std::int64_t sum = 0;
    for (const CodeFileDiff& file : files)
        sum += file.deletions();
    return sum;
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::CodeDiff>;

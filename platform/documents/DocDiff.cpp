#include "platform/documents/DocDiff.hpp"

#include "support/coding/RecordCoder.hpp"

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::DocDiffLine>;
template struct Support::RecordCoding<KeloAPIKit::DocDiff>;

#include "platform/documents/DocHistory.hpp"

#include "support/coding/RecordCoder.hpp"

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::DocHistoryEntry>;
template struct Support::RecordCoding<KeloAPIKit::DocHistoryEnvelope>;
template struct Support::RecordCoding<KeloAPIKit::DocVersionEntry>;
template struct Support::RecordCoding<KeloAPIKit::DocVersions>;
template struct Support::RecordCoding<KeloAPIKit::DocVersionSnapshot>;
template struct Support::RecordCoding<KeloAPIKit::DocRestore>;

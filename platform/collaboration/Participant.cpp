#include "platform/collaboration/Participant.hpp"

#include "support/coding/RecordCoder.hpp"

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::Participant>;

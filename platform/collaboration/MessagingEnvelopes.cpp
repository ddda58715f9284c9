#include "platform/collaboration/MessagingEnvelopes.hpp"

#include "support/coding/RecordCoder.hpp"

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::ConversationsEnvelope>;
template struct Support::RecordCoding<KeloAPIKit::ThreadEnvelope>;
template struct Support::RecordCoding<KeloAPIKit::ConversationCreatedEnvelope>;
template struct Support::RecordCoding<KeloAPIKit::FindDMEnvelope>;
template struct Support::RecordCoding<KeloAPIKit::ParticipantsEnvelope>;
template struct Support::RecordCoding<KeloAPIKit::DirectoryEnvelope>;

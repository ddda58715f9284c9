#include "platform/documents/DocPage.hpp"

#include "support/coding/RecordCoder.hpp"

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::DocPage>;
template struct Support::RecordCoding<KeloAPIKit::WorkspaceDocs>;
template struct Support::RecordCoding<KeloAPIKit::AllWorkspacesDocsEnvelope>;

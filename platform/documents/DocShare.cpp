#include "platform/documents/DocShare.hpp"

#include "support/coding/RecordCoder.hpp"

#include <algorithm>

namespace KeloAPIKit {

bool DocShare::isValidScope(std::string_view scope) {
    return std::find(scopes.begin(), scopes.end(), scope) != scopes.end();
}

} // namespace KeloAPIKit

// The coding of the record, compiled here once for every file that codes it.
template struct Support::RecordCoding<KeloAPIKit::DocShare>;
template struct Support::RecordCoding<KeloAPIKit::DocCopy>;
template struct Support::RecordCoding<KeloAPIKit::DocImportant>;

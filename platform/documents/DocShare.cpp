#include "platform/documents/DocShare.hpp"

#include <algorithm>

namespace KeloAPIKit {

bool DocShare::isValidScope(std::string_view scope) {
    return std::find(scopes.begin(), scopes.end(), scope) != scopes.end();
}

} // namespace KeloAPIKit

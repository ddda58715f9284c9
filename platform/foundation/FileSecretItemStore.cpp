/*
 * Keeps each secret as the whole content of one file whose name is derived from service and
 * account. Adding, copying and removing share that path rule, hold no state besides the folder,
 * and report through status codes: a SupportError from the file helpers becomes ioFailure.
 */
#include "platform/foundation/FileSecretItemStore.hpp"

#include "support/errors/SupportError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/PrivateFolder.hpp"
#include "support/text/PercentCoding.hpp"

#include <cerrno>
#include <unistd.h>

namespace KeloAPIKit {

std::filesystem::path FileSecretItemStore::itemPath(std::string_view service, std::string_view account) const {
    // Encoding both names keeps "@" and "/" out of them, so every pair has its own file name.
    return folder_ / (Support::PercentCoding::encode(service) + "@" + Support::PercentCoding::encode(account));
}

std::int32_t FileSecretItemStore::remove(std::string_view service, std::string_view account) {
    if (::unlink(itemPath(service, account).c_str()) == 0) return success;
    // ENOENT also covers a folder that was never made: nothing was stored, so that is not a
    // failure.
    return errno == ENOENT ? itemNotFound : ioFailure;
}

std::int32_t FileSecretItemStore::add(std::string_view service, std::string_view account, std::string_view data) {
    try {
        Support::createPrivateFolders(folder_);
        Support::writeFileAtomically(itemPath(service, account), data, 0600);
        return success;
    } catch (const Support::SupportError&) {
        return ioFailure;
    }
}

SecretItemStore::Copy FileSecretItemStore::copy(std::string_view service, std::string_view account) {
    const auto path = itemPath(service, account);
    std::error_code error;
    // The error-code overload does not throw filesystem_error, which the catch below would let
    // through.
    if (!std::filesystem::exists(path, error)) return {itemNotFound, {}};
    try {
        return {success, Support::readWholeFile(path)};
    } catch (const Support::SupportError&) {
        return {ioFailure, {}};
    }
}

} // namespace KeloAPIKit

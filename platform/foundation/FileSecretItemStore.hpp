#pragma once

#include "platform/foundation/SecretItemStore.hpp"

namespace KeloAPIKit {

/// Items as files where no keyring answers: one file per item in a folder only the user may
/// enter (0700), each file 0600 and replaced atomically, so a reader or a crash sees the old
/// item or the new one and the data is never readable by others.
class FileSecretItemStore : public SecretItemStore {
public:
    explicit FileSecretItemStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::int32_t remove(std::string_view service, std::string_view account) override;
    std::int32_t add(std::string_view service, std::string_view account, std::string_view data) override;
    Copy copy(std::string_view service, std::string_view account) override;
    /// itemPath: every item here is a plain file.
    std::optional<std::filesystem::path> itemFile(std::string_view service, std::string_view account) const override {
        return itemPath(service, account);
    }

    /// The file of an item: service and account percent-encoded, joined by "@".
    std::filesystem::path itemPath(std::string_view service, std::string_view account) const;

private:
    std::filesystem::path folder_;
};

} // namespace KeloAPIKit

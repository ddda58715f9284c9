/*
 * Loads, saves and blanks one token pair inside a JSON object file that may also hold other keys.
 * Reading parses the file and picks the pair out of it; saving and clearing read the current
 * object, change just the pair's keys and hand it to one writer, which serializes it, makes the
 * folder and replaces the file. The mutex spans each whole read-change-write, so two calls on the
 * same store cannot undo each other's changes.
 */
#include "platform/foundation/FileCredentialStore.hpp"

#include "platform/foundation/SecretItemStore.hpp"
#include "support/coding/StrictJSON.hpp"
#include "support/errors/SupportError.hpp"
#include "support/files/AtomicFile.hpp"
#include "support/files/HomePath.hpp"
#include "support/files/PrivateFolder.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace KeloAPIKit {
namespace {

// nlohmann's DOM keeps integers as int64 or uint64, so another program's large numbers come
// back exactly as they were written.
std::optional<nlohmann::json> readObject(const std::filesystem::path& file) {
    try {
        auto json = Support::StrictJSON::parse(Support::readWholeFile(file));
        if (json.is_object()) return json;
    } catch (const Support::SupportError&) {
    }
    return std::nullopt;
}

// The result points into `object`, so it is usable only while that object lives unchanged. Absent,
// non-string and empty values all give nullptr, which is how load() takes a pair blanked by
// clear() for no pair.
const std::string* nonEmptyString(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    const auto* text = it->get_ptr<const std::string*>();
    return text->empty() ? nullptr : text;
}

std::int64_t expiry(const nlohmann::json& object) {
    const auto it = object.find("expires_at");
    if (it == object.end()) return 0;
    // Tested first because nlohmann's is_number_integer() is true for unsigned numbers too, and
    // reading one above INT64_MAX as int64 would wrap: 18446744073709551615 gives 0 here, not -1.
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        return value <= static_cast<std::uint64_t>(INT64_MAX) ? static_cast<std::int64_t>(value) : 0;
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        // Dropping the fraction; a number outside the 64-bit range counts as no expiry.
        const double whole = std::trunc(it->get<double>());
        // The upper bound is strict since 2^63 itself does not fit: 1700000000.9 gives 1700000000,
        // while 1e30 falls through to 0.
        if (whole >= -9223372036854775808.0 && whole < 9223372036854775808.0) return static_cast<std::int64_t>(whole);
    }
    return 0;
}

std::int32_t write(const std::filesystem::path& file, const nlohmann::json& object) {
    std::string bytes;
    try {
        // Serialized before the disk is touched: text that is not valid UTF-8 makes dump() throw,
        // and the file then stays as it was.
        bytes = object.dump();
    } catch (const nlohmann::json::exception&) {
        return SecretItemStore::invalidParameter;
    }
    try {
        Support::createPrivateFolders(file.parent_path());
        Support::writeFileAtomically(file, bytes, 0600);
        return SecretItemStore::success;
    } catch (const Support::SupportError&) {
        return SecretItemStore::ioFailure;
    }
}

} // namespace

std::filesystem::path FileCredentialStore::defaultLocation() {
    return std::filesystem::path(Support::HomePath::dataHome()) / "kelo" / "credentials.json";
}

std::optional<KeloTokens> FileCredentialStore::load() {
    std::scoped_lock lock(mutex_);
    const auto object = readObject(file_);
    if (!object) return std::nullopt;
    const auto* access = nonEmptyString(*object, "access_token");
    const auto* refresh = nonEmptyString(*object, "refresh_token");
    if (!access || !refresh) return std::nullopt;
    KeloTokens tokens{*access, *refresh, expiry(*object)};
    if (const auto* origin = nonEmptyString(*object, "origin")) tokens.origin = *origin;
    return tokens;
}

CredentialSaveResult FileCredentialStore::saveReportingResult(const KeloTokens& tokens) {
    std::scoped_lock lock(mutex_);
    // Starting from what the file holds is what lets other programs' keys survive the rewrite.
    nlohmann::json object = readObject(file_).value_or(nlohmann::json::object());
    object["access_token"] = tokens.accessToken;
    object["refresh_token"] = tokens.refreshToken;
    object["expires_at"] = tokens.expiresAt;
    // A pair without an origin must not inherit the one of the pair it replaces.
    if (tokens.origin) object["origin"] = *tokens.origin;
    else object.erase("origin");
    const std::int32_t status = write(file_, object);
    return status == SecretItemStore::success ? CredentialSaveResult::saved() : CredentialSaveResult::failed(status);
}

// Takes no lock itself: saveReportingResult() does, and the mutex is not recursive.
void FileCredentialStore::save(const KeloTokens& tokens) {
    saveReportingResult(tokens);
}

void FileCredentialStore::clear() {
    std::scoped_lock lock(mutex_);
    auto object = readObject(file_);
    // With no object to blank, no file is created.
    if (!object) return;
    (*object)["access_token"] = "";
    (*object)["refresh_token"] = "";
    (*object)["expires_at"] = 0;
    object->erase("origin");
    write(file_, *object);
}

} // namespace KeloAPIKit

// The only translation unit that sees glib and libsecret: their headers define macros and
// keywords that clash with other libraries (Qt above all).
#include "platform/foundation/SecretServiceItemStore.hpp"

#include <cstdlib>
#include <libsecret/secret.h>
#include <string>

namespace KeloAPIKit {
namespace {

// Items are found by service and account alone, whoever stored them, as the keychain does.
const SecretSchema schema = {
    "org.tessaly.GenericPassword",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Owns the attribute table and the two texts it points at for the length of one call.
class Attributes {
public:
    Attributes(std::string_view service, std::string_view account)
        : service_(service), account_(account), table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>("service"), service_.data());
        g_hash_table_insert(table_, const_cast<char*>("account"), account_.data());
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    GHashTable* get() const { return table_; }

private:
    std::string service_, account_;
    GHashTable* table_;
};

// Drops the error a failed call left, so nothing leaks; returns whether there was one.
bool failed(GError*& error) {
    if (!error) return false;
    g_error_free(error);
    error = nullptr;
    return true;
}

// Asking glib for the session bus when there is none makes it try to launch one; the address
// variable or the per-user socket tells us first whether a bus can answer.
bool sessionBusMayAnswer() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

} // namespace

std::shared_ptr<SecretServiceItemStore> SecretServiceItemStore::connect(bool* locked) {
    if (locked) *locked = false;
    if (!sessionBusMayAnswer()) return nullptr;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (failed(error) || !service) return nullptr;
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    const bool answered = !failed(error) && collection;
    const bool usable = answered && !secret_collection_get_locked(collection);
    if (locked) *locked = answered && !usable;
    if (collection) g_object_unref(collection);
    g_object_unref(service);
    if (!usable) return nullptr;
    return std::make_shared<SecretServiceItemStore>();
}

std::int32_t SecretServiceItemStore::remove(std::string_view service, std::string_view account) {
    Attributes attributes(service, account);
    GError* error = nullptr;
    const bool removed = secret_password_clearv_sync(&schema, attributes.get(), nullptr, &error);
    if (failed(error)) return ioFailure;
    return removed ? success : itemNotFound;
}

std::int32_t SecretServiceItemStore::add(std::string_view service, std::string_view account, std::string_view data) {
    Attributes attributes(service, account);
    const std::string label = std::string(service) + " " + std::string(account);
    SecretValue* value = secret_value_new(data.data(), static_cast<gssize>(data.size()), "text/plain");
    GError* error = nullptr;
    const bool stored = secret_password_storev_binary_sync(&schema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                                           label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (failed(error) || !stored) return ioFailure;
    return success;
}

SecretItemStore::Copy SecretServiceItemStore::copy(std::string_view service, std::string_view account) {
    Attributes attributes(service, account);
    GError* error = nullptr;
    SecretValue* value = secret_password_lookupv_binary_sync(&schema, attributes.get(), nullptr, &error);
    if (failed(error)) {
        if (value) secret_value_unref(value);
        return {ioFailure, {}};
    }
    if (!value) return {itemNotFound, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    Copy copy{success, std::string(bytes, length)};
    secret_value_unref(value);
    return copy;
}

} // namespace KeloAPIKit

#pragma once

// The answers of the devices routes besides the device list: shell capabilities, TV mode and
// device RPC.

#include "platform/foundation/JSONValue.hpp"
#include "platform/foundation/JSONValueCoding.hpp"
#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// A relay endpoint through which a shell capability can be used; every key is required.
struct ShellCapRelay {
    std::string host;
    std::int64_t port = 0;
    std::string sessionToken;

    bool operator==(const ShellCapRelay&) const = default;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"host", &ShellCapRelay::host}, Field{"port", &ShellCapRelay::port},
                          Field{"session_token", &ShellCapRelay::sessionToken}};
    }
};

/// The answer to a shell-capability request. Only `keloPort` tolerates a value of the wrong
/// type.
struct ShellCapReply {
    /// The capability the platform grants.
    std::string cap;
    std::string keloId;
    std::optional<std::int64_t> keloPort;
    std::vector<std::string> candidates;
    std::optional<ShellCapRelay> relay;
    /// When the capability lapses, in whole seconds since 1970-01-01 00:00 UTC.
    std::int64_t expiresAt = 0;

    bool operator==(const ShellCapReply&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = ShellCapReply;
        return std::tuple{Field{"cap", &T::cap},
                          Field{"kelo_id", &T::keloId, Presence::defaulted},
                          Field{"kelo_port", &T::keloPort},
                          Field{"candidates", &T::candidates, Presence::defaulted},
                          Field{"relay", &T::relay},
                          Field{"expires_at", &T::expiresAt, Presence::defaulted}};
    }
    nlohmann::ordered_json toJSON() const;
    static ShellCapReply fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

/// The answer to switching a device's TV mode.
struct DeviceTvSwitch {
    bool ok = false;
    bool useAsTv = false;

    bool operator==(const DeviceTvSwitch&) const = default;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        return std::tuple{Field{"ok", &DeviceTvSwitch::ok, Presence::defaulted},
                          Field{"use_as_tv", &DeviceTvSwitch::useAsTv, Presence::defaulted}};
    }
};

/// One service offered by a device's TV mode, identified by `id`.
struct DeviceTvService {
    std::string id;
    std::optional<std::string> name;

    bool operator==(const DeviceTvService&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"id", &DeviceTvService::id}, Field{"name", &DeviceTvService::name}};
    }
};

/// What a device's TV mode reports. Every field is tolerant: only a value that is not an
/// object fails. The active service is read from "activeService", else "active_service", and
/// written as "activeService".
struct DeviceTvStatus {
    std::optional<std::string> activeService;
    std::optional<bool> widevine;
    std::vector<DeviceTvService> services;

    bool operator==(const DeviceTvStatus&) const = default;
    nlohmann::ordered_json toJSON() const;
    static DeviceTvStatus fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

/// The answer of a device RPC; how it becomes a result or an error is the devices service's.
struct DeviceRpcEnvelope {
    std::optional<bool> ok;
    std::optional<JSONValue> result;
    std::optional<std::string> error;

    static constexpr auto fields() {
        using Support::Field;
        using T = DeviceRpcEnvelope;
        return std::tuple{Field{"ok", &T::ok}, Field{"result", &T::result}, Field{"error", &T::error}};
    }
};

} // namespace KeloAPIKit

// Coded once, in DeviceReplies.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::ShellCapRelay>;
extern template struct Support::RecordCoding<KeloAPIKit::DeviceTvSwitch>;
extern template struct Support::RecordCoding<KeloAPIKit::DeviceTvService>;
extern template struct Support::RecordCoding<KeloAPIKit::DeviceRpcEnvelope>;

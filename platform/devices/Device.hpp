#pragma once

#include "support/coding/CodingPath.hpp"
#include "support/coding/Field.hpp"
#include "support/coding/RecordCoding.hpp"
#include "support/coding/RecordHash.hpp"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace KeloAPIKit {

/// One display attached to a device in TV mode.
struct TvDisplay {
    std::optional<std::int64_t> w, h;

    bool operator==(const TvDisplay&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field;
        return std::tuple{Field{"w", &TvDisplay::w}, Field{"h", &TvDisplay::h}};
    }
};

/// One machine of the platform's device registry, identified by `id`. Most keys may be missing;
/// a few fields fall back to their default even on a value of the wrong type (capabilities,
/// displays, the kelo id and port, the RPC flag), so one odd value from a newer platform never
/// hides a device. A plain value: any thread.
struct Device {
    /// The operating-system family, from the platform text.
    enum class Flavor { mac, linux, other };

    std::string id;
    std::string deviceKey;
    std::string name;
    std::string platform;
    std::optional<std::string> baseUrl, model, modelDisplayName;
    bool useForInference = false;
    /// Seconds since the platform last saw the device; the largest integer when never seen.
    std::int64_t secondsSinceSeen = std::numeric_limits<std::int64_t>::max();
    std::vector<std::string> capabilities;
    bool useAsTv = false;
    std::optional<std::string> keloId;
    std::optional<std::int64_t> keloPort;
    std::optional<std::string> tvRuntime;
    std::optional<bool> tvWidevine;
    std::vector<TvDisplay> tvDisplays;
    /// The platform's own word on whether the device's RPC channel is connected.
    std::optional<bool> rpcConnected;

    /// `capabilities` holds exactly `capability`.
    bool hasCapability(std::string_view capability) const;
    bool hasShell() const { return hasCapability("shell"); }
    bool hasTv() const { return hasCapability("tv"); }
    bool hasFileSystem() const { return hasCapability("fs"); }
    /// Seen within the last 120 seconds.
    bool isOnline() const { return secondsSinceSeen <= 120; }
    /// The platform's RPC flag when it gives one, else whether the device is online.
    bool isReachable() const { return rpcConnected.value_or(isOnline()); }
    /// mac for macos, darwin and mac, linux for linux, in any case; other for anything else.
    Flavor flavor() const;
    static std::string_view rawValue(Flavor flavor);
    static std::optional<Flavor> flavorFromRawValue(std::string_view raw);
    Device withUseAsTv(bool value) const;

    bool operator==(const Device&) const = default;
    static constexpr bool hashed = true;
    static constexpr auto fields() {
        using Support::Field, Support::Presence;
        using T = Device;
        return std::tuple{Field{"id", &T::id},
                          Field{"device_key", &T::deviceKey, Presence::defaulted},
                          Field{"name", &T::name, Presence::defaulted},
                          Field{"platform", &T::platform, Presence::defaulted},
                          Field{"base_url", &T::baseUrl},
                          Field{"model", &T::model},
                          Field{"model_display_name", &T::modelDisplayName},
                          Field{"use_for_inference", &T::useForInference, Presence::defaulted},
                          Field{"seconds_since_seen", &T::secondsSinceSeen, Presence::defaulted},
                          Field{"capabilities", &T::capabilities, Presence::defaulted},
                          Field{"use_as_tv", &T::useAsTv, Presence::defaulted},
                          Field{"kelo_id", &T::keloId},
                          Field{"kelo_port", &T::keloPort},
                          Field{"tv_runtime", &T::tvRuntime},
                          Field{"tv_widevine", &T::tvWidevine},
                          Field{"tv_displays", &T::tvDisplays, Presence::defaulted},
                          Field{"rpc_connected", &T::rpcConnected}};
    }
    nlohmann::ordered_json toJSON() const;
    static Device fromJSON(const nlohmann::json& json, const Support::CodingPath& at);
};

/// The answer of the device list; one device that fails fails the list.
struct DevicesEnvelope {
    std::vector<Device> devices;
    static constexpr auto fields() { return std::tuple{Support::Field{"devices", &DevicesEnvelope::devices}}; }
};

} // namespace KeloAPIKit

// Coded once, in Device.cpp.
extern template struct Support::RecordCoding<KeloAPIKit::TvDisplay>;
extern template struct Support::RecordCoding<KeloAPIKit::DevicesEnvelope>;

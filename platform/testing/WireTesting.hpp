#pragma once

#include "platform/code/WireCoding.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

namespace KeloAPIKitTest {

/// The keys of the JSON object `json` in the order they were written, as `jq -c
/// keys_unsorted` reads them from its text: `["id","name"]`.
inline std::string jqKeys(const nlohmann::ordered_json& json) {
    std::string path = (std::filesystem::temp_directory_path() / "tessaly-jq-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return "cannot make a temporary file";
    ::close(fd);
    std::ofstream(path, std::ios::binary) << json.dump();
    FILE* pipe = ::popen(("jq -c keys_unsorted '" + path + "'").c_str(), "r");
    std::string output;
    if (pipe) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe))
            output += buffer.data();
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

/// The platform's decoding text of reading `json` as a `T`; "decoded" when it reads.
template <typename T> std::string decodingFailure(const nlohmann::json& json) {
    try {
        (void)KeloAPIKit::WireCoding::decode<T>(json);
        return "decoded";
    } catch (const Support::CodingError& error) {
        return error.decodingText();
    }
}

/// `base` with the members of `extra` set over it.
inline nlohmann::json merged(nlohmann::json base, const nlohmann::json& extra) {
    base.update(extra);
    return base;
}

/// `value` encoded, then decoded again.
template <typename T> T roundTrip(const T& value) {
    return KeloAPIKit::WireCoding::decode<T>(nlohmann::json::parse(KeloAPIKit::WireCoding::encode(value).dump()));
}

} // namespace KeloAPIKitTest
